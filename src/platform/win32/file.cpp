#include "platform/file.h"

#include "platform/win32/windows_api.h"

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "names go to the wide API unchanged");

FileHandle OpenForReading(const std::u16string& name, FileCaching caching) {
  if (name.empty()) return {};  // an empty name names no file
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (caching == FileCaching::Bypass) flags |= FILE_FLAG_NO_BUFFERING;
  // Other readers may share the file; a writer keeps us out and is kept out.
  HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory should not open at all;
  // this check keeps that true on any file system or emulation layer.
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle);
    return {};
  }
  return FileHandle{ValueOf(handle),
                    caching == FileCaching::Bypass ? ReadMode::Unbuffered : ReadMode::Ordinary};
}

bool ReadFully(FileHandle& file, void* buffer, std::uint32_t capacity, std::uint32_t* count) {
  HANDLE handle = HandleOf(file.native);
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  *count = 0;
  while (done < capacity) {
    DWORD got = 0;
    if (!::ReadFile(handle, out + done, capacity - done, &got, nullptr)) {
      DWORD error = ::GetLastError();
      // A pipe whose writer has gone away has simply ended.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      *count = done;
      return false;
    }
    if (got == 0) break;
    done += got;
    // Pipes and devices hand out what they have; a disk file reads short only
    // at its end, and asking again there would start an unbuffered read at an
    // unaligned offset, which the system refuses.
    if (done < capacity && ::GetFileType(handle) == FILE_TYPE_DISK) break;
  }
  *count = done;
  return true;
}

void CloseFile(FileHandle file) {
  if (!file.IsValid()) return;
  HANDLE handle = HandleOf(file.native);
  // Standard input stays open for the whole run, whoever asks.
  if (handle == ::GetStdHandle(STD_INPUT_HANDLE)) return;
  ::CloseHandle(handle);
}

FileHandle StandardInput() {
  return FileHandle{ValueOf(::GetStdHandle(STD_INPUT_HANDLE)), ReadMode::Ordinary};
}

}  // namespace platform
