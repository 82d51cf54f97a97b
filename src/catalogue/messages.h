// The message catalogue: every text the programs write, by message id.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/file.h"
#include "text/text_output.h"

enum class MessageId {
  DigestLine,
  CheckLine,
  FailedOpenLine,
  FailedReadLine,
  NoSuchFile,
  FileReadError,
  UnknownFormatLine,
  WarnUnopened,
  WarnUnread,
  WarnMismatch,
  NotEnoughMemory,
  BufferAllocError,
  BufferFreeError,
  AcquireContextFailed,
  CannotStartThread,
  CreateHashFailed,
  HashDataFailed,
  GetHashParamFailed,
  UsageText,
  ListReadError,    // a name list or checksum file that failed part-way
  NoChecksumLines,  // a checksum file read whole without one well-formed line
  WriteError,       // standard output could not take the output (a reader gone away too, SIGPIPE ignored)
  PermissionDenied,
  IsADirectory,
  FileInUse,      // Windows only: held open by another program without sharing
  NotADirectory,  // a folder of the name is a file
  FileNameTooLong,
  SymlinkLoop,
  NoSuchDevice,   // a socket, or a device with nothing behind it
  DeviceIoError,  // the device or medium failed at the open
  TooManyOpenFiles,
  OpenFailedWhy,   // any other cause: the system's own words for it
  NoFileVerified,  // --ignore-missing: a checksum file none of whose files was there
  VersionLine,
  NameTooLong,       // a name-list line longer than any name the platform opens
  TextAfterEndMark,  // a UTF-16 input went on after its U+001A
  FileSystemLoop,    // -r: a folder met again below itself (a bind mount)
  TagLine,           // --tag: a compute line in the BSD form
  DigestLineZero,    // -z: a compute line ended by NUL
  TagLineZero,
  ZeroNotWithCheck,  // -z with -c
  IsOutputFile,      // a data file that is the -o FILE being written
  IsAnInputFile,     // -o FILE that the run is to read
};

// The one message written without the heap (see PrepareForMemoryFailure).
inline constexpr std::u16string_view kNotEnoughMemoryText = u"Not enough memory.\n";
inline constexpr std::u16string_view kVerdictOk = u"OK";
inline constexpr std::u16string_view kVerdictFailed = u"FAILED";
inline constexpr std::u16string_view kStdinLabel = u"stdin";
inline constexpr std::u16string_view kStdinName = u"-";

// The text of a message with its arguments.
std::u16string MessageText(MessageId id, std::initializer_list<FormatArg> args = {});

// Writes the message on its own stream with the arguments in catalogue order.
void WriteMessage(MessageId id, std::initializer_list<FormatArg> args = {});

// Writes why `name` did not open: the catalogue's words for the causes
// users meet, the same on every platform, and the system's for any other.
void WriteOpenFailure(const platform::SystemError& failure, std::u16string_view name);

// Writes a fatal message and ends the process with status -1.
[[noreturn]] void FatalError(MessageId id);
