// Linux file names and UTF-16: any byte string comes back from UTF-16 unchanged;
// any valid UTF-16 text comes back from the bytes unchanged.
#include <cstdlib>
#include <string>

#include "platform/native_names.h"

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsLineControl(char16_t u) { return u == 0x0A || u == 0x0D || u == 0x1A; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = platform::DecodeNativeName(bytes);
  if (platform::EncodeNativeName(text) != bytes) std::abort();
  // Surrogates come only in pairs or as the escape of one byte, U+DC80..U+DCFF
  // or U+DC0A, U+DC0D, U+DC1A; those three bytes never appear as themselves.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i])) {
      if (i + 1 == text.size() || !IsLow(text[i + 1])) std::abort();
      ++i;
    } else if (IsLow(text[i]) && (text[i] < 0xDC80 || text[i] > 0xDCFF) &&
               !IsLineControl(static_cast<char16_t>(text[i] - 0xDC00))) {
      std::abort();
    } else if (IsLineControl(text[i])) {
      std::abort();
    }
  }

  // The same bytes as UTF-16 units: every text converts or names no file,
  // without fault; text without lone surrogates always converts, and comes
  // back with its line controls escaped.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  std::optional<std::string> encodedName = platform::EncodeNativeName(units);
  bool converted = encodedName.has_value();
  std::string encoded = encodedName.value_or("");
  bool wellFormed = true;
  for (std::size_t i = 0; i < units.size() && wellFormed; ++i) {
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      ++i;
    } else if (IsHigh(units[i]) || IsLow(units[i])) {
      wellFormed = false;
    }
  }
  if (wellFormed) {
    std::u16string escaped = units;
    for (char16_t& u : escaped) {
      if (IsLineControl(u)) u = static_cast<char16_t>(0xDC00 + u);
    }
    if (!converted || platform::DecodeNativeName(encoded) != escaped) std::abort();
  }
  return 0;
}
