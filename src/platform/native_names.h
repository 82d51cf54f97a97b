// Lossless conversion between Linux file-name bytes and UTF-16.
//
// Valid UTF-8 decodes to UTF-16. Every byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC80 + (byte - 0x80) (bytes below 0x80 are
// always valid), and turns back into that byte on the way out. Any byte
// string therefore survives the round trip unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string DecodeNativeName(std::string_view bytes);
std::string EncodeNativeName(std::u16string_view text);

}  // namespace platform
