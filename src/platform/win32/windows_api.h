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

namespace platform {

// FileHandle keeps a HANDLE as an integer; -1 there is INVALID_HANDLE_VALUE here.
inline HANDLE HandleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline std::intptr_t ValueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace platform
