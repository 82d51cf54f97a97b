// Line buffers follow the platform's path limit: a name-list line holds any
// path the platform can open, plus its line break and the end.
#pragma once

#include <cstddef>

namespace platform {

#if defined(_WIN32)
// MAX_PATH: 260 characters with the drive and the end, so 262 units a line.
inline constexpr std::size_t kNameLineUnits = 263;
#else
// PATH_MAX is 4,096 bytes with the end: a path of up to 4,095 bytes is at
// most 4,095 UTF-16 units, plus the line break and the end.
inline constexpr std::size_t kNameLineUnits = 4097;
#endif

}  // namespace platform
