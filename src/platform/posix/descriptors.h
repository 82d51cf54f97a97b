// What the Linux services share: the standard descriptors, and what an
// open's errno means.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/folder.h"
#include "platform/result.h"

namespace platform {

// The kind of failure an open (of a file or a folder) met, with its code.
SystemError OpenError(int error);

// open(2) of `path` with `flags` (O_CLOEXEC added, EINTR retried); a path
// longer than the system takes at once (PATH_MAX, 4,096 bytes: a deep tree,
// or names of many-byte characters) is opened a folder at a time, so that
// depth is no limit. -1 with errno set when it fails.
int OpenPath(const std::string& path, int flags);

// A file's identity: its device and inode.
inline FileId FileIdOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

// Whether descriptor 0, 1 or 2 was closed when the process started (it is on
// the null device now; see PrepareProcess).
bool StandardDescriptorMissing(int fd);
// Descriptor 0, 1 or 2 holds a file the run opened itself (-o FILE): it is
// missing no more.
void StandardDescriptorReplaced(int fd);

}  // namespace platform
