// How this platform stores text in files and pipes, and how a name spells the
// line breaks it holds.
#pragma once

namespace platform {

enum class StoredText {
  Utf8,     // LF, no mark unless asked for, GNU escapes for names with line breaks
  Utf16Le,  // CR LF, a mark by default, names as they are (a backslash separates folders)
};

#if defined(_WIN32)
inline constexpr StoredText kStoredText = StoredText::Utf16Le;
// Windows names are UTF-16: a line break in one is the character itself.
inline constexpr char16_t kLineFeedInName = u'\n';
inline constexpr char16_t kCarriageReturnInName = u'\r';
#else
inline constexpr StoredText kStoredText = StoredText::Utf8;
// Linux names carry these bytes as escape units (platform/native_names.h).
inline constexpr char16_t kLineFeedInName = 0xDC0A;
inline constexpr char16_t kCarriageReturnInName = 0xDC0D;
#endif

}  // namespace platform
