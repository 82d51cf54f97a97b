// How the Windows file service reads each kind of object, apart from the Win32
// calls themselves: win32/file.cpp supplies those, and unit tests on any
// platform inject their results and error codes.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/console.h"
#include "platform/file.h"

namespace platform {

// What a handle turns out to be (GetFileType, then GetNamedPipeInfo or GetConsoleMode).
enum class ObjectKind {
  Disk,          // a file: reads short only at its end
  NamedPipe,     // a true pipe, named or anonymous: a read of 0 bytes is an empty message
  OtherPipe,     // reported as a pipe but no pipe (a socket): a read of 0 bytes is the end
  ConsoleInput,  // a console's input: characters through ReadConsoleW, not bytes
  Device,        // another character device (NUL, a port), or of unknown type
};

// The Win32 error codes the reads act on, as winerror.h numbers them.
inline constexpr std::uint32_t kErrorHandleEof = 38;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBrokenPipe = 109;
inline constexpr std::uint32_t kErrorNoData = 232;  // a non-blocking pipe has nothing yet
inline constexpr std::uint32_t kErrorPipeNotConnected = 233;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorLockViolation = 33;  // another program holds a byte-range lock
inline constexpr std::uint32_t kErrorMoreData = 234;      // a message longer than the read: the rest follows
inline constexpr std::uint32_t kErrorOperationAborted = 995;

// A non-blocking pipe (PIPE_NOWAIT, as MSYS2 and Cygwin programs hand them
// over) with nothing to give or no room is waited for: first this long, each
// wait twice the one before up to kLongestPipeWaitMillis, with no overall
// limit (a live writer or reader may be slow).
inline constexpr std::uint32_t kFirstPipeWaitMillis = 1;
inline constexpr std::uint32_t kLongestPipeWaitMillis = 50;

// A console read asks for at most this many characters (8 KiB), which every
// console accepts.
inline constexpr std::uint32_t kConsolePieceUnits = 4096;

// Ctrl+C ends a console read a moment before the console's control handler
// runs (on a thread of its own), which ends the process. The read waits this
// long for it; a read ended otherwise then fails.
inline constexpr std::uint32_t kInterruptWaitMillis = 2000;

// What one ReadFile or ReadConsoleW call gave. ReadFile counts what it read
// also when it fails (ERROR_MORE_DATA hands over part of a message), and
// ReadConsoleW may succeed with nothing and leave an error (Ctrl+C).
struct ReadCall {
  bool failed = false;
  std::uint32_t count = 0;
  std::uint32_t error = 0;  // the thread's last error after a failure or a read of nothing; 0: none
};

// The calls behind a handle. Each write returns the count it wrote, or an
// error holding the Win32 error code.
class WindowsReadCalls {
 public:
  virtual ~WindowsReadCalls() = default;
  virtual ReadCall ReadBytes(FileHandle& file, void* buffer, std::uint32_t size) = 0;
  // A console's typed characters (ReadConsoleW).
  virtual ReadCall ReadUnits(FileHandle& file, char16_t* units, std::uint32_t count) = 0;
  // Replaces `file.native` by a handle on the same file at the same position,
  // opened without FILE_FLAG_NO_BUFFERING.
  virtual Result<void> ReopenCached(FileHandle& file) = 0;
  virtual void Pause(std::uint32_t millis) = 0;
};

class WindowsWriteCalls {
 public:
  virtual ~WindowsWriteCalls() = default;
  virtual Result<std::uint32_t> Write(std::intptr_t handle, const void* data, std::uint32_t size) = 0;
  virtual void Pause(std::uint32_t millis) = 0;
};

// What the system answers about standard output and standard error, for
// telling whether both land in one file.
class WindowsStreamPairCalls {
 public:
  virtual ~WindowsStreamPairCalls() = default;
  // CompareObjectHandles (Windows 10 1607 and later): whether the two handles
  // are one kernel object; none where the system lacks the call.
  virtual std::optional<bool> SameObject() = 0;
  virtual bool IsDiskFile(StandardStream stream) = 0;  // GetFileType: FILE_TYPE_DISK
  // For two disk files: whether their volumes and file ids are equal; none
  // when the system gives no id for either.
  virtual std::optional<bool> SameFileId() = 0;
};

// One file when Windows says the two handles are one object (2>&1), or, for
// two disk files, when they have one volume and file id (>>log 2>>log opens
// the file twice). Pipes are told apart by object only: they are never asked
// for file ids, which the system does not promise for them (two pipes may
// both answer zero).
bool OutputAndErrorAreOneFile(WindowsStreamPairCalls& calls);

// The volume refuses uncached reads: an open or read with
// FILE_FLAG_NO_BUFFERING that failed with ERROR_INVALID_PARAMETER.
inline bool RefusesUncached(ReadMode mode, std::int64_t error) {
  return mode == ReadMode::Unbuffered && error == kErrorInvalidParameter;
}

// ReadFully for an object of `kind`: reads until `capacity` bytes are in
// `buffer` or the object ends, or a read fails (ReadFailed, after the bytes
// read before it). A disk file reads on after a short read until a read
// returns nothing or the size known at open is reached; a pipe with no data
// yet is waited for.
// With `untilFull` false, ReadSome's: it returns after the first read that
// gives anything (a console's line, what a pipe holds).
ReadResult ReadWindowsObject(FileHandle& file, ObjectKind kind, WindowsReadCalls& calls, void* buffer,
                             std::uint32_t capacity, bool untilFull = true);

// WriteBytes for a handle: every byte, a pipe that takes none (full and
// non-blocking) waited for. A reader that went away is Closed; a handle that
// is invalid or not open for writing, or any other error, Failed.
WriteOutcome WriteWindowsObject(std::intptr_t handle, bool isPipe, WindowsWriteCalls& calls, const void* data,
                                std::size_t size);

}  // namespace platform
