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
  WriteError,       // standard output could not take the output (not a closed pipe)
  PermissionDenied,
  IsADirectory,
  FileInUse,       // Windows only: held open by another program without sharing
  NoFileVerified,  // --ignore-missing: a checksum file none of whose files was there
  VersionLine,
  NameTooLong,       // a name-list line longer than any name the platform opens
  TextAfterEndMark,  // a UTF-16 input went on after its U+001A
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

// The message that says why a name did not open (NoSuchFile for a cause it has no word for).
MessageId OpenFailureMessage(platform::ErrorKind failure);

// Writes a fatal message and ends the process with status -1.
[[noreturn]] void FatalError(MessageId id);
