#include "platform/folder.h"

#include <utility>

#include "platform/win32/windows_api.h"
#include "platform/windows_errors.h"
#include "platform/windows_folders.h"
#include "platform/windows_names.h"

namespace platform {
namespace {

static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY && kAttributeDevice == FILE_ATTRIBUTE_DEVICE &&
              kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(IsReparseTagNameSurrogate(IO_REPARSE_TAG_SYMLINK) &&
              IsReparseTagNameSurrogate(IO_REPARSE_TAG_MOUNT_POINT) && kReparseTagUnixSocket == IO_REPARSE_TAG_AF_UNIX);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              kErrorTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES && kErrorCrc == ERROR_CRC &&
              kErrorSharingViolation == ERROR_SHARING_VIOLATION && kErrorLockViolation == ERROR_LOCK_VIOLATION &&
              kErrorBadNetPath == ERROR_BAD_NETPATH && kErrorInvalidName == ERROR_INVALID_NAME &&
              kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE && kErrorDirectory == ERROR_DIRECTORY &&
              kErrorIoDevice == ERROR_IO_DEVICE && kErrorCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED);

// A handle of ours, closed when it goes out of scope.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (IsOpen()) ::CloseHandle(handle_);
  }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The table alone: a folder is what was asked for, so a refusal is
// AccessDenied (a file's open takes one on a folder for IsDirectory).
SystemError FolderError(DWORD code) { return {code, KindOfWin32Error(code)}; }

// A device, which is never opened (opening a port has effects of its own),
// or a name that Win32 would trim into another's: as the file service
// refuses them. The rules hold for the name as given; a deep one then opens
// through the \\?\ form of its full path, which no Windows limits to MAX_PATH.
// Empty when refused.
std::u16string NameToOpenUnlessRefused(const std::u16string& path) {
  const std::u16string fullPath = FullPathOf(path);
  return RefusedOnWindows(path, fullPath) ? std::u16string() : NameToOpen(path, fullPath);
}

// A walk keeps nobody from writing, renaming or deleting what it looks at.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a folder, or what a link to one leads to (FILE_FLAG_BACKUP_SEMANTICS
// is what lets a folder open at all). A file opens this way too. `opened`
// comes from NameToOpenUnlessRefused.
HANDLE OpenFolder(const std::u16string& opened, DWORD access) {
  return ::CreateFileW(Wide(opened), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// One read of a listing brings as many entries as fit: 64 KiB holds more
// than a hundred of the longest names, and far more of usual ones.
constexpr DWORD kListingBytes = 64 * 1024;

}  // namespace

// One pass over the folder's open handle brings every entry's name,
// attributes, reparse tag and file id: nothing is opened per entry.
Result<std::vector<FolderEntry>> ListFolder(const std::u16string& path, FileId* self) {
  const std::u16string opened = NameToOpenUnlessRefused(path);
  if (opened.empty()) return SystemError{0, ErrorKind::RefusedName};
  OwnedHandle folder(OpenFolder(opened, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES));
  if (!folder.IsOpen()) return FolderError(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.get(), &info)) return FolderError(::GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderError(ERROR_DIRECTORY);
  const FileId folderId = IdOf(info);

  std::vector<FolderEntry> entries;
  // Entries start on 8-byte boundaries, as their 64-bit fields need.
  std::vector<std::uint64_t> buffer(kListingBytes / sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder.get(), request, buffer.data(), kListingBytes)) {
      const DWORD error = ::GetLastError();
      // The first read of a folder without even "." (an empty volume's
      // root) finds nothing; every later read ends with no more.
      if (error == ERROR_NO_MORE_FILES ||
          (error == ERROR_FILE_NOT_FOUND && request == FileIdBothDirectoryRestartInfo)) {
        break;
      }
      return FolderError(error);
    }
    request = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (DWORD at = 0;;) {
      const auto* listed = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
      std::u16string name(reinterpret_cast<const char16_t*>(listed->FileName),
                          listed->FileNameLength / sizeof(char16_t));
      if (name != u"." && name != u"..") {
        FolderEntry entry;
        // For a reparse point, EaSize holds its tag.
        entry.kind = KindOfEntry(listed->FileAttributes, listed->EaSize);
        entry.id = FileIdOf(folderId.volume, static_cast<std::uint64_t>(listed->FileId.QuadPart));
        entry.order = name;
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
      }
      if (listed->NextEntryOffset == 0) break;
      at += listed->NextEntryOffset;
    }
  }
  if (self != nullptr) *self = folderId;
  return entries;
}

Result<EntryKind> KindOfPath(const std::u16string& path) {
  // Such names are left to the file service, which refuses them as it does
  // every name given: a device is a file here, never opened to find out.
  const std::u16string opened = NameToOpenUnlessRefused(path);
  if (opened.empty()) return EntryKind::File;
  DWORD attributes = ::GetFileAttributesW(Wide(opened));
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderError(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link's attributes are its own; what it leads to tells.
    OwnedHandle target(OpenFolder(opened, FILE_READ_ATTRIBUTES));
    BY_HANDLE_FILE_INFORMATION info;
    if (!target.IsOpen() || !::GetFileInformationByHandle(target.get(), &info)) {
      return FolderError(::GetLastError());
    }
    attributes = info.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
}

std::vector<FileId> StandardStreamFiles() {
  std::vector<FileId> ids;
  for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    // Not ours to close. Only a file on disk can turn up in a walk; a pipe
    // or console answers with an identity that no entry has.
    HANDLE handle = ::GetStdHandle(stream);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK &&
        ::GetFileInformationByHandle(handle, &info)) {
      ids.push_back(IdOf(info));
    } else {
      ids.push_back(FileId{});
    }
  }
  return ids;
}

}  // namespace platform
