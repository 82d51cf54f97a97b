#include "platform/output_file.h"

#include "platform/win32/windows_api.h"
#include "platform/windows_folders.h"
#include "platform/windows_names.h"

namespace platform {
namespace {

HANDLE gOutputHandle = INVALID_HANDLE_VALUE;  // opened, not yet standard output
bool gOutputIsFile = false;                   // a file on disk, emptied at the start
FileId gOutputId;                             // once it is standard output

// The identity of an open file on disk; unknown for anything else.
FileId IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) return {};
  return IdOf(info);
}

// NUL, in any letter case: the device that discards what it is given.
bool NamesNull(const std::u16string& name) {
  if (name.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != u"nul"[i]) return false;
  }
  return true;
}

}  // namespace

Result<FileId> OpenOutputFile(const std::u16string& name) {
  std::u16string opened = name;
  if (!NamesNull(name)) {
    // Any other device is refused, as for reading: opening a port has effects of its own.
    const std::u16string fullPath = FullPathOf(name);
    if (RefusedOnWindows(name, fullPath)) return SystemError{0, ErrorKind::RefusedName};
    opened = NameToOpen(name, fullPath);
  }
  // Others may read what is written, not write beside it.
  HANDLE handle =
      ::CreateFileW(Wide(opened), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenError(opened, ::GetLastError());
  gOutputHandle = handle;
  gOutputIsFile = ::GetFileType(handle) == FILE_TYPE_DISK;
  return IdOfHandle(handle);
}

Result<void> StartOutputFile() {
  HANDLE handle = gOutputHandle;
  if (gOutputIsFile) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
      return SystemError{::GetLastError(), ErrorKind::Other};
    }
    gOutputId = IdOfHandle(handle);
  }
  if (!::SetStdHandle(STD_OUTPUT_HANDLE, handle)) return SystemError{::GetLastError(), ErrorKind::Other};
  gOutputHandle = INVALID_HANDLE_VALUE;  // standard output's now, open to the end of the process
  return {};
}

FileId IdentityOf(const std::u16string& name) {
  if (name == u"-") return IdOfHandle(::GetStdHandle(STD_INPUT_HANDLE));
  const std::u16string fullPath = FullPathOf(name);
  if (RefusedOnWindows(name, fullPath)) return {};
  // No access asked: attributes only, whoever holds the file.
  HANDLE handle =
      ::CreateFileW(Wide(NameToOpen(name, fullPath)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileId id = IdOfHandle(handle);
  ::CloseHandle(handle);
  return id;
}

bool IsOutputFile(const FileId& id) { return gOutputId == id; }

}  // namespace platform
