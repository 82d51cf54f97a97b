/*
 * Sends standard output to a named file in two steps. OpenOutputFile opens or creates the file and
 * returns its identity; StartOutputFile, which must follow it, empties a regular file and puts it
 * on descriptor 1. The descriptor waits in a file-level variable between the two, and the identity
 * kept by the second is what IsOutputFile compares.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/native_names.h"
#include "platform/posix/descriptors.h"

namespace platform {
namespace {

int gOutputDescriptor = -1;  // opened, not yet standard output
bool gOutputIsFile = false;  // a regular file, emptied at the start
FileId gOutputId;            // once it is standard output

}  // namespace

Result<FileId> OpenOutputFile(const std::u16string& name) {
  std::optional<std::string> encoded = EncodeNativeName(name);
  if (!encoded || encoded->empty()) return SystemError{ENOENT, ErrorKind::Missing};
  int fd;
  do {
    // No O_TRUNC: an existing file keeps its bytes until StartOutputFile, so a run that stops
    // before then leaves it whole.
    fd = ::open(encoded->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenError(errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return OpenError(error);
  }
  gOutputDescriptor = fd;
  gOutputIsFile = S_ISREG(status.st_mode);
  return gOutputIsFile ? FileIdOf(status) : FileId{};
}

Result<void> StartOutputFile() {
  const int fd = gOutputDescriptor;
  // Pipes and devices cannot be truncated, so they skip this.
  if (gOutputIsFile && ::ftruncate(fd, 0) != 0) return OpenError(errno);
  struct stat status {};
  if (::fstat(fd, &status) == 0 && gOutputIsFile) gOutputId = FileIdOf(status);
  if (::dup2(fd, STDOUT_FILENO) < 0) return OpenError(errno);
  ::close(fd);
  gOutputDescriptor = -1;
  // Otherwise StandardStreamFiles would still skip a descriptor 1 that was closed at start.
  StandardDescriptorReplaced(STDOUT_FILENO);
  return {};
}

FileId IdentityOf(const std::u16string& name) {
  struct stat status {};
  if (name == u"-") {
    if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return {};
    return FileIdOf(status);
  }
  std::optional<std::string> encoded = EncodeNativeName(name);
  // stat follows links, so a symlink yields its target's identity.
  if (!encoded || encoded->empty() || ::stat(encoded->c_str(), &status) != 0) return {};
  return FileIdOf(status);
}

bool IsOutputFile(const FileId& id) { return gOutputId == id; }

}  // namespace platform
