#include "platform/native_names.h"

#include <algorithm>

#include "platform/utf8.h"

namespace platform {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b travels as U+DC00 + b

// Bytes that are valid UTF-8 but cannot travel in line-based text.
bool EscapedControl(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x1A; }
bool IsEscapeUnit(char32_t c) {
  return (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) || EscapedControl(c - kEscapeBase);
}

// Length of the valid UTF-8 sequence at `p`, or 0 when the first byte must be escaped.
std::size_t ValidSequence(const unsigned char* p, std::size_t left, char32_t* out) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t length;
  char32_t c;
  char32_t minimum;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (c < minimum || c > 0x10FFFF || IsSurrogate(c)) return 0;
  *out = c;
  return length;
}

}  // namespace

std::u16string DecodeNativeName(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left != 0) {
    char32_t c = 0;
    std::size_t length = ValidSequence(p, left, &c);
    if (length == 0 || EscapedControl(c)) {
      out += static_cast<char16_t>(kEscapeBase + *p);
      length = 1;
    } else if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    p += length;
    left -= length;
  }
  return out;
}

std::optional<std::string> EncodeNativeName(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  // The text as it must decode again: literal line controls in their escaped form.
  std::u16string canonical;
  canonical.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = NextCodePoint(text, i);
    if (IsEscapeUnit(c)) {
      out += static_cast<char>(c - kEscapeBase);
    } else if (IsSurrogate(c)) {
      return std::nullopt;  // a lone surrogate that stands for no byte
    } else {
      AppendUtf8(out, c);
    }
    if (EscapedControl(c)) {
      canonical += static_cast<char16_t>(kEscapeBase + c);
    } else {
      canonical.append(text.substr(start, i - start));
    }
  }
  if (DecodeNativeName(out) != canonical) return std::nullopt;
  return out;
}

void AppendTextBytes(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    if (IsEscapeUnit(c)) {
      out += static_cast<char>(c - kEscapeBase);
    } else {
      AppendUtf8(out, IsSurrogate(c) ? 0xFFFD : c);
    }
  }
}

std::string TextBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  AppendTextBytes(out, text);
  return out;
}

std::u16string WritableName(std::u16string_view name) {
  std::u16string out(name);
  bool surrogates = std::any_of(name.begin(), name.end(), [](char16_t c) { return IsSurrogate(c); });
  if (!surrogates || EncodeNativeName(name)) return out;
  for (std::size_t i = 0; i < out.size();) {
    std::size_t start = i;
    char32_t c = NextCodePoint(out, i);
    if (IsSurrogate(c)) out[start] = 0xFFFD;
  }
  return out;
}

}  // namespace platform
