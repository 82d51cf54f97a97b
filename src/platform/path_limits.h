// Line buffers follow the platform's path limit: a name-list line holds any
// path the platform can open, plus its line break and the end. They are large
// (64 KiB and more on Windows), so their readers keep them on the heap.
#pragma once

#include <cstddef>

#include "platform/windows_names.h"

namespace platform {

#if defined(_WIN32)
// A name opens through its \\?\ form up to 32,767 units, plus the line break
// and the end.
inline constexpr std::size_t kNameLineUnits = kLongestWindowsName + 2;
#else
// PATH_MAX is 4,096 bytes with the end: a path of up to 4,095 bytes is at
// most 4,095 UTF-16 units, plus the line break and the end.
inline constexpr std::size_t kNameLineUnits = 4097;
#endif

}  // namespace platform
