#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_names.h"

namespace platform {

FileHandle OpenForReading(const std::u16string& name, FileCaching caching) {
  std::string path = EncodeNativeName(name);
  if (path.empty()) return {};  // an empty name names no file
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return {};
  }
  // Direct I/O only for regular files; a file system that refuses it (tmpfs,
  // some FUSE and network file systems) keeps ordinary reads.
  if (caching == FileCaching::Bypass && S_ISREG(info.st_mode)) {
    ::fcntl(fd, F_SETFL, O_RDONLY | O_DIRECT);
  }
  return FileHandle{fd};
}

bool ReadFully(FileHandle file, void* buffer, std::uint32_t capacity, std::uint32_t* count) {
  int fd = static_cast<int>(file.value);
  auto* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  *count = 0;
  while (done < capacity) {
    ssize_t got = ::read(fd, out + done, capacity - done);
    if (got > 0) {
      done += static_cast<std::uint32_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno == EINVAL) {
      // Direct I/O refused at this offset or on this file system: go on with
      // ordinary reads, once. Any other EINVAL is a real error.
      int flags = ::fcntl(fd, F_GETFL);
      if (flags != -1 && (flags & O_DIRECT) != 0 &&
          ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0) {
        continue;
      }
    }
    *count = done;
    return false;
  }
  *count = done;
  return true;
}

void CloseFile(FileHandle file) {
  if (file.IsValid()) ::close(static_cast<int>(file.value));
}

FileHandle StandardInput() { return FileHandle{STDIN_FILENO}; }

}  // namespace platform
