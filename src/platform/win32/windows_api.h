// The one place the Win32 headers come in: the rest of win32/ includes this,
// so the macros below are the same everywhere and min/max stay usable.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
// The lean set leaves CryptoAPI out; the hash service needs it.
#include <wincrypt.h>

#include <cstdint>
#include <string>

#include "platform/folder.h"
#include "platform/result.h"
#include "platform/windows_folders.h"

namespace platform {

// FileHandle keeps a HANDLE as an integer; -1 there is INVALID_HANDLE_VALUE here.
inline HANDLE HandleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline std::intptr_t ValueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A name as the wide-character calls take it (wchar_t is UTF-16 on Windows).
inline const wchar_t* Wide(const std::u16string& name) { return reinterpret_cast<const wchar_t*>(name.c_str()); }

// GetFullPathNameW's answer for `name`, or nothing when it has none.
inline std::u16string FullPathOf(const std::u16string& name) {
  std::u16string full(MAX_PATH, u'\0');
  for (int tries = 0; tries < 2; ++tries) {
    DWORD length = ::GetFullPathNameW(Wide(name), static_cast<DWORD>(full.size()),
                                      reinterpret_cast<wchar_t*>(full.data()), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
  return {};
}

// A file's identity: its volume and file index.
inline FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdOf(info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

// What a failed CreateFileW of `name` means: the table of windows_errors.h,
// and for ERROR_PATH_NOT_FOUND and ERROR_ACCESS_DENIED what the name's
// folders or the name are (the file service's words, which the output file
// shares).
SystemError OpenError(const std::u16string& name, DWORD error);

}  // namespace platform
