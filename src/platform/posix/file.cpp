#include "platform/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>

#include "platform/native_names.h"
#include "platform/output_file.h"
#include "platform/posix/descriptors.h"

// Reads through the page cache that drop the pages they brought in (Linux 6.14
// and later, on file systems that support it). Older headers lack the flag.
#ifndef RWF_DONTCACHE
#define RWF_DONTCACHE 0x00000080
#endif

namespace platform {
namespace {

int DescriptorOf(const FileHandle& file) { return static_cast<int>(file.native); }

// Turns direct I/O on or off; false when the file system refuses the change.
bool SetDirect(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Drop-behind reads unknown to this kernel or file system, or direct I/O
// refused at this offset or on this file system. Any other error, or EINVAL
// on ordinary reads, is real.
bool Refused(ReadMode mode, int error) {
  return (mode == ReadMode::DropBehind && (error == EOPNOTSUPP || error == EINVAL)) ||
         (mode == ReadMode::Direct && error == EINVAL);
}

// The next way to read once the current one is refused: drop-behind reads
// fall back to direct I/O, direct I/O to ordinary reads.
void FallBack(FileHandle& file) {
  int fd = DescriptorOf(file);
  if (file.mode == ReadMode::DropBehind && SetDirect(fd, true)) {
    file.mode = ReadMode::Direct;
  } else {
    if (file.mode == ReadMode::Direct) SetDirect(fd, false);
    file.mode = ReadMode::Ordinary;
  }
}

}  // namespace

SystemError OpenError(int error) {
  switch (error) {
    case ENOENT:
      return {error, ErrorKind::Missing};
    case EACCES:
    case EPERM:
      return {error, ErrorKind::AccessDenied};
    case EISDIR:
      return {error, ErrorKind::IsDirectory};
    case ENOTDIR:
      return {error, ErrorKind::NotADirectory};
    case ENAMETOOLONG:
      return {error, ErrorKind::NameTooLong};
    case ELOOP:
      return {error, ErrorKind::SymlinkLoop};
    case ENXIO:  // a socket, a terminal that is not there
      return {error, ErrorKind::NoDevice};
    case EIO:
      return {error, ErrorKind::DeviceError};
    case EMFILE:
    case ENFILE:
      return {error, ErrorKind::TooManyOpen};
    default:
      return {error, ErrorKind::Other};
  }
}

namespace {

int OpenAt(int folder, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(folder, path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Each part of `path` in turn, the last with `flags`, every other as a folder.
int OpenByFolders(const std::string& path, int flags) {
  int folder = AT_FDCWD;
  std::size_t start = 0;
  if (path.front() == '/') {
    folder = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
    if (folder < 0) return -1;
    start = path.find_first_not_of('/');
  }
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::size_t after = slash == std::string::npos ? slash : path.find_first_not_of('/', slash);
    const bool last = after == std::string::npos;
    // "a/b/" names the folder b: its last part opens as a folder as well.
    const int partFlags = last ? flags | (slash == std::string::npos ? 0 : O_DIRECTORY) : O_PATH | O_DIRECTORY;
    const int next = OpenAt(folder, path.substr(start, slash - start).c_str(), partFlags);
    const int error = errno;
    if (folder != AT_FDCWD) ::close(folder);
    if (next < 0 || last) {
      errno = error;
      return next;
    }
    folder = next;
    start = after;
  }
}

}  // namespace

int OpenPath(const std::string& path, int flags) {
  // open(2), not openat: the one call every path makes, and the one the
  // tests' fault shim stands in for.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENAMETOOLONG || path.empty()) return fd;
  return OpenByFolders(path, flags);
}

Result<FileHandle> OpenForReading(const std::u16string& name, FileCaching caching) {
  // A name that spells no Linux name names no file.
  std::optional<std::string> encoded = EncodeNativeName(name);
  if (!encoded || encoded->empty()) return SystemError{0, ErrorKind::Missing};
  const std::string& path = *encoded;
  const int fd = OpenPath(path, O_RDONLY);
  if (fd < 0) return OpenError(errno);
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    SystemError why = S_ISDIR(info.st_mode) ? SystemError{0, ErrorKind::IsDirectory} : OpenError(errno);
    ::close(fd);
    return why;
  }
  // The file standard output writes to (-o) would be hashed half written.
  if (IsOutputFile(FileIdOf(info))) {
    ::close(fd);
    return SystemError{0, ErrorKind::IsOutputFile};
  }
  FileHandle file{fd, ReadMode::Ordinary};
  if (S_ISREG(info.st_mode)) file.sizeAtOpen = info.st_size;
  // Pipes and devices are read as they come; only regular files can skip the cache.
  if (caching == FileCaching::Bypass && S_ISREG(info.st_mode)) {
    file.mode = ReadMode::DropBehind;
    // Files that claim no size, as those of /proc do, are read to the 0.
    if (info.st_size > 0) file.leftAtOpen = static_cast<std::uint64_t>(info.st_size) + 1;
  }
  return file;
}

ReadResult ReadFully(FileHandle& file, void* buffer, std::uint32_t capacity) {
  int fd = DescriptorOf(file);
  auto* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  // Standard input closed at start has nothing to give: a read error, not an empty input.
  if (fd == STDIN_FILENO && StandardDescriptorMissing(fd)) return {0, SystemError{0, ErrorKind::ReadFailed}};
  std::uint64_t& left = file.leftAtOpen;
  while (done < capacity) {
    ssize_t got;
    if (file.mode == ReadMode::DropBehind) {
      iovec span{out + done, capacity - done};
      got = ::preadv2(fd, &span, 1, -1, RWF_DONTCACHE);  // -1: at the file position
    } else {
      got = ::read(fd, out + done, capacity - done);
    }
    if (got > 0) {
      bool shortRead = static_cast<std::uint32_t>(got) < capacity - done;
      done += static_cast<std::uint32_t>(got);
      if (left != 0) {
        // A read past the size at open (the file has grown) leaves the end
        // to the read that returns 0.
        left = static_cast<std::uint64_t>(got) < left ? left - static_cast<std::uint64_t>(got) : 0;
        if (left == 1 && shortRead) break;
      }
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking input handed down to us has no data yet; it has not ended.
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    // A refused read falls back once, for the rest of the file.
    if (Refused(file.mode, errno)) {
      FallBack(file);
      continue;
    }
    return {done, SystemError{errno, ErrorKind::ReadFailed}};
  }
  return {done, {}};
}

ReadResult ReadSome(FileHandle& file, void* buffer, std::uint32_t capacity) {
  const int fd = DescriptorOf(file);
  if (fd == STDIN_FILENO && StandardDescriptorMissing(fd)) return {0, SystemError{0, ErrorKind::ReadFailed}};
  for (;;) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) return {static_cast<std::uint32_t>(got), {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking input handed down to us has no data yet; it has not ended.
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    return {0, SystemError{errno, ErrorKind::ReadFailed}};
  }
}

void CloseFile(FileHandle file) {
  if (!file.IsValid()) return;
  ::close(DescriptorOf(file));
}

// Positional reads of one descriptor from two threads go side by side.
Result<FileHandle> OpenSecondHandle(const FileHandle& file) { return file; }

void CloseSecondHandle(FileHandle) {}

Result<std::uint32_t> ReadFullyAt(const FileHandle& file, std::uint64_t offset, void* buffer, std::uint32_t capacity) {
  int fd = DescriptorOf(file);
  auto* out = static_cast<char*>(buffer);
  std::uint32_t count = 0;
  // Direct I/O reads with no flag; the descriptor carries O_DIRECT.
  const int flags = file.mode == ReadMode::DropBehind ? RWF_DONTCACHE : 0;
  while (count < capacity) {
    iovec span{out + count, capacity - count};
    ssize_t got = ::preadv2(fd, &span, 1, static_cast<off_t>(offset + count), flags);
    if (got > 0) {
      count += static_cast<std::uint32_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    return SystemError{errno, Refused(file.mode, errno) ? ErrorKind::Refused : ErrorKind::ReadFailed};
  }
  return count;
}

Result<void> SeekFile(FileHandle& file, std::uint64_t offset) {
  if (::lseek(DescriptorOf(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
    return SystemError{errno, ErrorKind::Other};
  }
  return {};
}

// Linux names may hold any ":" as they are.
bool RefusedWhenListed(const std::u16string&) { return false; }

FileHandle StandardInput() { return FileHandle{STDIN_FILENO, ReadMode::Ordinary}; }

}  // namespace platform
