// Lossless conversion between Linux file-name bytes and UTF-16.
//
// Valid UTF-8 decodes to UTF-16. Every byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), and so do the
// bytes 0x0A, 0x0D and 0x1A, which line-based UTF-16 text cannot carry
// (U+DC0A, U+DC0D, U+DC1A). Any byte string survives the round trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::u16string DecodeNativeName(std::string_view bytes);

// The bytes of a name, or nothing when the name names no file. One spelling per
// name: an escape unit stands for its byte only where decoding the bytes gives
// that unit back (an escaped run that spells valid UTF-8 names no file), and
// any other lone surrogate names no file. A literal U+000D, U+000A or U+001A
// stands for its byte too, as checksum files written before these escapes say.
std::optional<std::string> EncodeNativeName(std::u16string_view text);

// The bytes of text stored or shown on Linux: each escape unit as its byte,
// every other character as UTF-8, any other lone surrogate as U+FFFD.
void AppendTextBytes(std::string& out, std::u16string_view text);
std::string TextBytes(std::u16string_view text);

// A name as it may be written: unchanged when it names a file, else with each
// of its lone surrogates as U+FFFD, so that it is never written as the
// spelling of another name.
std::u16string WritableName(std::u16string_view name);

}  // namespace platform
