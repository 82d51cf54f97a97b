#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/native_names.h"
#include "platform/posix/descriptors.h"

namespace platform {
namespace {

class OpenFolder {
 public:
  explicit OpenFolder(DIR* dir) : dir_(dir) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* Get() const { return dir_; }

 private:
  DIR* dir_;
};

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

// The entry's kind from readdir, or from the entry itself (its link not
// followed) where the file system does not say.
std::optional<EntryKind> KindOfEntry(int folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::File;
    case DT_DIR:
      return EntryKind::Folder;
    case DT_UNKNOWN: {
      struct stat status {};
      if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;  // gone
      return KindOfMode(status.st_mode);
    }
    default:
      return EntryKind::Other;
  }
}

}  // namespace

Result<std::vector<FolderEntry>> ListFolder(const std::u16string& path, FileId* self) {
  std::optional<std::string> encoded = EncodeNativeName(path);
  if (!encoded || encoded->empty()) return SystemError{ENOENT, ErrorKind::Missing};
  const int fd = OpenPath(*encoded, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return OpenError(errno);
  OpenFolder folder(::fdopendir(fd));
  if (folder.Get() == nullptr) {
    const int error = errno;
    ::close(fd);
    return OpenError(error);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) return OpenError(errno);
  const FileId folderId = FileIdOf(status);
  if (self != nullptr) *self = folderId;
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    // Safe: the stream is this thread's own (glibc locks per stream).
    const dirent* entry = ::readdir(folder.Get());  // NOLINT(concurrency-mt-unsafe)
    if (entry == nullptr) {
      if (errno != 0) return SystemError{errno, errno == EIO ? ErrorKind::DeviceError : ErrorKind::Other};
      break;
    }
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    std::optional<EntryKind> kind = KindOfEntry(fd, *entry);
    if (!kind) continue;
    FolderEntry out;
    out.name = DecodeNativeName(raw);
    out.order.assign(raw.begin(), raw.end());
    for (char16_t& unit : out.order) unit &= 0xFF;  // the bytes as numbers, not as signed chars
    out.kind = *kind;
    // An entry's inode is its own, except for a mount point, which is a
    // folder: files, the only entries compared by identity, have it right.
    out.id = {folderId.volume, static_cast<std::uint64_t>(entry->d_ino), true};
    entries.push_back(std::move(out));
  }
  return entries;
}

Result<EntryKind> KindOfPath(const std::u16string& path) {
  std::optional<std::string> encoded = EncodeNativeName(path);
  if (!encoded || encoded->empty()) return SystemError{ENOENT, ErrorKind::Missing};
  struct stat status {};
  if (::stat(encoded->c_str(), &status) != 0) return OpenError(errno);
  return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::File;
}

std::vector<FileId> StandardStreamFiles() {
  std::vector<FileId> files;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat status {};
    if (StandardDescriptorMissing(fd) || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) continue;
    files.push_back(FileIdOf(status));
  }
  return files;
}

}  // namespace platform
