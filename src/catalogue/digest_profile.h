// The build-time profile: the only difference between tolvane and vintor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hash.h"
#include "platform/path_limits.h"

#if defined(TOOL_PROFILE_MD5) == defined(TOOL_PROFILE_SHA1)
#error "exactly one of TOOL_PROFILE_SHA1 and TOOL_PROFILE_MD5 must be defined"
#endif

#if defined(TOOL_PROFILE_SHA1)
inline constexpr const char16_t* ToolName = u"tolvane";
inline constexpr const char16_t* AlgorithmWord = u"SHA1";
inline constexpr platform::HashAlgorithm HashAlgorithmId = platform::HashAlgorithm::Sha1;
inline constexpr std::size_t DigestBytes = 20;
#else
inline constexpr const char16_t* ToolName = u"vintor";
inline constexpr const char16_t* AlgorithmWord = u"MD5";
inline constexpr platform::HashAlgorithm HashAlgorithmId = platform::HashAlgorithm::Md5;
inline constexpr std::size_t DigestBytes = 16;
#endif

inline constexpr std::size_t DigestHexChars = 2 * DigestBytes;
inline constexpr std::size_t ListLineChars = platform::kNameLineUnits;
// The longest name a line carries: what a name-list line holds without its break.
inline constexpr std::size_t NameLimitChars = ListLineChars - 1;
// The longest accepted checksum line holds such a name in its longest form:
// escaped BSD, "\" + AlgorithmWord + " (" + the name at two units a character
// + ") = " + the digest; then the line break and the end.
inline constexpr std::size_t CheckLineChars =
    1 + std::char_traits<char16_t>::length(AlgorithmWord) + 2 + 2 * NameLimitChars + 4 + DigestHexChars + 2;
