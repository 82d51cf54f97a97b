// Linux file names and UTF-16: any byte string comes back from UTF-16 unchanged;
// any valid UTF-16 text comes back from the bytes unchanged.
#include <cstdlib>
#include <string>

#include "platform/native_names.h"

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = platform::DecodeNativeName(bytes);
  if (platform::EncodeNativeName(text) != bytes) std::abort();
  // Surrogates come only in pairs or as the escape of one byte, U+DC80..U+DCFF.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i])) {
      if (i + 1 == text.size() || !IsLow(text[i + 1])) std::abort();
      ++i;
    } else if (IsLow(text[i]) && (text[i] < 0xDC80 || text[i] > 0xDCFF)) {
      std::abort();
    }
  }

  // The same bytes as UTF-16 units: every text converts without fault, and
  // text without lone surrogates survives the way back.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  std::string encoded = platform::EncodeNativeName(units);
  bool wellFormed = true;
  for (std::size_t i = 0; i < units.size() && wellFormed; ++i) {
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      ++i;
    } else if (IsHigh(units[i]) || IsLow(units[i])) {
      wellFormed = false;
    }
  }
  if (wellFormed && platform::DecodeNativeName(encoded) != units) std::abort();
  return 0;
}
