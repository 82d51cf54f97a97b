#include "platform/file.h"

#include <atomic>

#include "platform/output_file.h"

#include "platform/win32/windows_api.h"
#include "platform/windows_errors.h"
#include "platform/windows_names.h"
#include "platform/windows_reads.h"

namespace platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "names go to the wide API unchanged");
static_assert(kErrorHandleEof == ERROR_HANDLE_EOF && kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
              kErrorBrokenPipe == ERROR_BROKEN_PIPE && kErrorPipeNotConnected == ERROR_PIPE_NOT_CONNECTED &&
              kErrorLockViolation == ERROR_LOCK_VIOLATION && kErrorMoreData == ERROR_MORE_DATA &&
              kErrorOperationAborted == ERROR_OPERATION_ABORTED && kErrorNoData == ERROR_NO_DATA);
static_assert(kNoAttributes == INVALID_FILE_ATTRIBUTES);

ObjectKind KindOf(HANDLE handle) {
  DWORD flags = 0;
  DWORD mode = 0;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return ObjectKind::Disk;
    case FILE_TYPE_PIPE:
      // Sockets report themselves as pipes too; only a pipe answers this.
      return ::GetNamedPipeInfo(handle, &flags, nullptr, nullptr, nullptr) ? ObjectKind::NamedPipe
                                                                           : ObjectKind::OtherPipe;
    case FILE_TYPE_CHAR:
      return ::GetConsoleMode(handle, &mode) ? ObjectKind::ConsoleInput : ObjectKind::Device;
    default:
      return ObjectKind::Device;
  }
}

// Ctrl+Z at the console of standard input (the one console input that is
// read: a name that opens a console is refused) ends it for the run, so a
// later "-" finds it used up, as it would a pipe.
std::atomic<bool> gConsoleInputEnded{false};

SystemError LastError(ErrorKind kind) { return {::GetLastError(), kind}; }

class SystemReadCalls final : public WindowsReadCalls {
 public:
  ReadCall ReadBytes(FileHandle& file, void* buffer, std::uint32_t size) override {
    DWORD read = 0;
    if (!::ReadFile(HandleOf(file.native), buffer, size, &read, nullptr)) return {true, read, ::GetLastError()};
    return {false, read, 0};
  }

  ReadCall ReadUnits(FileHandle& file, char16_t* units, std::uint32_t count) override {
    DWORD read = 0;
    // A read that Ctrl+C ends succeeds with nothing; only the last error tells.
    ::SetLastError(ERROR_SUCCESS);
    if (!::ReadConsoleW(HandleOf(file.native), units, count, &read, nullptr)) return {true, 0, ::GetLastError()};
    return {false, read, read == 0 ? ::GetLastError() : 0};
  }

  // ReOpenFile gives a second handle on the very file already open (no new
  // lookup by name, which might find another file by now), with a position of
  // its own: it is moved to where the first one stood.
  Result<void> ReopenCached(FileHandle& file) override {
    HANDLE old = HandleOf(file.native);
    LARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(old, zero, &position, FILE_CURRENT)) return LastError(ErrorKind::Other);
    HANDLE cached = ::ReOpenFile(old, GENERIC_READ, FILE_SHARE_READ, 0);
    if (cached == INVALID_HANDLE_VALUE) return LastError(ErrorKind::Other);
    if (!::SetFilePointerEx(cached, position, nullptr, FILE_BEGIN)) {
      SystemError error = LastError(ErrorKind::Other);
      ::CloseHandle(cached);
      return error;
    }
    ::CloseHandle(old);
    file.native = ValueOf(cached);
    return {};
  }

  void Pause(std::uint32_t millis) override { ::Sleep(millis); }
};

// GetFileAttributesW for a name's refinements of an open's error.
std::uint32_t AttributesOf(std::u16string_view name) { return ::GetFileAttributesW(Wide(std::u16string(name))); }

HANDLE Open(const std::u16string& name, DWORD share, DWORD flags) {
  return ::CreateFileW(Wide(name), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

SystemError OpenError(const std::u16string& name, DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
      return {error, KindOfPathNotFound(name, AttributesOf)};
    case ERROR_ACCESS_DENIED:
      return {error, KindOfAccessDenied(AttributesOf(name))};
    default:
      return {error, KindOfWin32Error(error)};
  }
}

Result<FileHandle> OpenForReading(const std::u16string& name, FileCaching caching) {
  if (name.empty()) return SystemError{0, ErrorKind::Missing};  // an empty name names no file
  // Device names are never opened (opening a port has effects of its own),
  // nor names that Win32 would trim into another file's name. What is a
  // device the running system says: its full path of the name.
  const std::u16string fullPath = FullPathOf(name);
  if (RefusedOnWindows(name, fullPath)) return SystemError{0, ErrorKind::RefusedName};
  // Those rules hold for the name as given; a long one is then opened through
  // the \\?\ form of its full path, which no Windows limits to MAX_PATH.
  const std::u16string opened = NameToOpen(name, fullPath);
  if (opened.size() > kLongestWindowsName) return SystemError{ERROR_FILENAME_EXCED_RANGE, ErrorKind::NameTooLong};
  ReadMode mode = caching == FileCaching::Bypass ? ReadMode::Unbuffered : ReadMode::Ordinary;
  // Data files let other readers in and keep writers out (and are kept out by
  // one); name lists and checksum files lock out neither.
  DWORD share = caching == FileCaching::Bypass ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = Open(opened, share, mode == ReadMode::Unbuffered ? flags | FILE_FLAG_NO_BUFFERING : flags);
  if (handle == INVALID_HANDLE_VALUE && RefusesUncached(mode, ::GetLastError())) {
    mode = ReadMode::Ordinary;
    handle = Open(opened, share, flags);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    SystemError error = OpenError(opened, ::GetLastError());
    // The file the run writes (-o) shares no writing: that is why it is in use.
    if (error.kind == ErrorKind::InUse && IsOutputFile(IdentityOf(name)))
      return SystemError{0, ErrorKind::IsOutputFile};
    return error;
  }
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      // Without FILE_FLAG_BACKUP_SEMANTICS a directory should not open at all;
      // this check keeps that true on any file system or emulation layer.
      BY_HANDLE_FILE_INFORMATION info;
      const bool known = ::GetFileInformationByHandle(handle, &info);
      if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return SystemError{0, ErrorKind::IsDirectory};
      }
      if (known && IsOutputFile(IdOf(info))) {
        ::CloseHandle(handle);
        return SystemError{0, ErrorKind::IsOutputFile};
      }
      LARGE_INTEGER size{};
      if (!::GetFileSizeEx(handle, &size)) break;
      FileHandle file{ValueOf(handle), mode};
      file.sizeAtOpen = size.QuadPart;
      if (size.QuadPart > 0) file.leftAtOpen = static_cast<std::uint64_t>(size.QuadPart) + 1;
      return file;
    }
    case FILE_TYPE_CHAR:
      // A device under a name the rules above did not catch: a console, a
      // port, NUL. Not a file; its reads might never end.
      ::CloseHandle(handle);
      return SystemError{0, ErrorKind::RefusedName};
    default:
      // Pipes hand out what they have; only files are read uncached.
      mode = ReadMode::Ordinary;
      break;
  }
  return FileHandle{ValueOf(handle), mode};
}

namespace {

ReadResult ReadObject(FileHandle& file, void* buffer, std::uint32_t capacity, bool untilFull) {
  static SystemReadCalls calls;
  ReadResult read = ReadWindowsObject(file, KindOf(HandleOf(file.native)), calls, buffer, capacity, untilFull);
  if (file.consoleEnded) gConsoleInputEnded = true;
  return read;
}

}  // namespace

ReadResult ReadFully(FileHandle& file, void* buffer, std::uint32_t capacity) {
  return ReadObject(file, buffer, capacity, true);
}

ReadResult ReadSome(FileHandle& file, void* buffer, std::uint32_t capacity) {
  return ReadObject(file, buffer, capacity, false);
}

// Reads on one synchronous handle are made one at a time, so the second
// reader has a handle of its own on the very file open (no new lookup by name),
// read the same way.
Result<FileHandle> OpenSecondHandle(const FileHandle& file) {
  DWORD flags = file.mode == ReadMode::Unbuffered ? FILE_FLAG_NO_BUFFERING : 0;
  HANDLE second = ::ReOpenFile(HandleOf(file.native), GENERIC_READ, FILE_SHARE_READ, flags);
  if (second == INVALID_HANDLE_VALUE) return LastError(ErrorKind::Other);
  return FileHandle{ValueOf(second), file.mode};
}

void CloseSecondHandle(FileHandle second) {
  if (second.IsValid()) ::CloseHandle(HandleOf(second.native));
}

Result<std::uint32_t> ReadFullyAt(const FileHandle& file, std::uint64_t offset, void* buffer, std::uint32_t capacity) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t count = 0;
  while (count < capacity) {
    // On a synchronous handle the read waits, at the offset given here.
    OVERLAPPED at{};
    const std::uint64_t from = offset + count;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD read = 0;
    if (!::ReadFile(HandleOf(file.native), out + count, capacity - count, &read, &at)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      // Also an uncached read where a short one left the offset unaligned.
      if (RefusesUncached(file.mode, error)) return SystemError{error, ErrorKind::Refused};
      return SystemError{error, error == ERROR_LOCK_VIOLATION ? ErrorKind::InUse : ErrorKind::ReadFailed};
    }
    if (read == 0) break;
    count += read;
  }
  return count;
}

Result<void> SeekFile(FileHandle& file, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(HandleOf(file.native), to, nullptr, FILE_BEGIN)) return LastError(ErrorKind::Other);
  return {};
}

bool IsConsoleInput(FileHandle file) {
  return file.IsValid() && KindOf(HandleOf(file.native)) == ObjectKind::ConsoleInput;
}

void CloseFile(FileHandle file) {
  if (!file.IsValid()) return;
  HANDLE handle = HandleOf(file.native);
  // Standard input stays open for the whole run, whoever asks.
  if (handle == ::GetStdHandle(STD_INPUT_HANDLE)) return;
  ::CloseHandle(handle);
}

bool RefusedWhenListed(const std::u16string& name) { return HasListedColon(name); }

FileHandle StandardInput() {
  FileHandle input{ValueOf(::GetStdHandle(STD_INPUT_HANDLE)), ReadMode::Ordinary};
  input.consoleEnded = gConsoleInputEnded;
  return input;
}

}  // namespace platform
