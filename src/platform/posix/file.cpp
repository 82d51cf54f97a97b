#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/posix/native_names.h"

// Reads through the page cache that drop what they brought in (Linux 6.14 and
// later, on file systems that support it). Older headers lack the flag.
#ifndef RWF_DONTCACHE
#define RWF_DONTCACHE 0x00000080
#endif

namespace platform {
namespace {

// Bypassed regular files carry this bit beside their descriptor: their reads
// first try RWF_DONTCACHE, which serves cached pages from the cache and drops
// only the pages it read in itself. Where that is refused, direct I/O; where
// that is refused too, ordinary reads.
constexpr std::intptr_t kUncachedBit = std::intptr_t{1} << 40;
constexpr std::intptr_t kDescriptorMask = 0xFFFFFFFF;

int DescriptorOf(FileHandle file) { return static_cast<int>(file.value & kDescriptorMask); }

// Turns direct I/O on or off; false when the file system refuses the change.
bool SetDirect(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool IsDirect(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_DIRECT) != 0;
}

}  // namespace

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
  // Pipes and devices are read as they come; only regular files can skip the cache.
  if (caching == FileCaching::Bypass && S_ISREG(info.st_mode)) return FileHandle{fd | kUncachedBit};
  return FileHandle{fd};
}

bool ReadFully(FileHandle file, void* buffer, std::uint32_t capacity, std::uint32_t* count) {
  int fd = DescriptorOf(file);
  bool tryDontCache = (file.value & kUncachedBit) != 0;
  auto* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  *count = 0;
  while (done < capacity) {
    ssize_t got;
    if (tryDontCache) {
      iovec span{out + done, capacity - done};
      got = ::preadv2(fd, &span, 1, -1, RWF_DONTCACHE);  // -1: at the file position
      if (got < 0 && (errno == EOPNOTSUPP || errno == EINVAL)) {
        // Not on this kernel or file system: bypass the cache with direct I/O
        // for the rest of the file, or read ordinarily where that is refused.
        tryDontCache = false;
        SetDirect(fd, true);
        continue;
      }
    } else {
      got = ::read(fd, out + done, capacity - done);
    }
    if (got > 0) {
      done += static_cast<std::uint32_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    // Direct I/O refused at this offset or on this file system: go on with
    // ordinary reads. Any other error, or EINVAL without direct I/O, is real.
    if (errno == EINVAL && IsDirect(fd) && SetDirect(fd, false)) continue;
    *count = done;
    return false;
  }
  *count = done;
  return true;
}

void CloseFile(FileHandle file) {
  if (file.IsValid()) ::close(DescriptorOf(file));
}

FileHandle StandardInput() { return FileHandle{STDIN_FILENO}; }

}  // namespace platform
