// Byte helpers shared by every test folder: UTF-16LE encoders, the sized-file
// pattern, whole-file reads and writes, and the digests the tests know.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace test_support {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-16LE bytes of UTF-16 text, unit for unit.
inline std::string Utf16Bytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// UTF-16 text of UTF-16LE bytes; an odd last byte is dropped.
inline std::u16string FromUtf16Bytes(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return out;
}

// UTF-16 text of well-formed UTF-8 text.
inline std::u16string FromUtf8(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Bytes i % 251 for i from 0: the content of the sized test files.
inline std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Published digests (FIPS 180, RFC 1321) and digests of Pattern(n) taken from
// sha1sum and md5sum, by the name of the test file that holds the data.
struct KnownDigest {
  std::string sha1, md5;
};
inline const std::map<std::string, KnownDigest>& KnownDigests() {
  static const std::map<std::string, KnownDigest> known = {
      {"abc", {"a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"}},
      {"empty", {"da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"}},
      {"million-a", {"34aa973cd4c4daa4f61eeb2bdbad27316534016f", "7707d6ae4e027c70eea2a935c2296f21"}},
      {"p1", {"5ba93c9db0cff93f52b521d7420e43f6eda2784f", "93b885adfe0da089cdf634904fd59f71"}},
      {"p2M-1", {"f7897dd9b7edfec862b78ec105b8697aeca00812", "4c8768c3f19a17c7163d53757fb122e1"}},
      {"p2M", {"20e1307de838fb67c28577c7ec9d1c6288eb2883", "22b5d52b7d06e1b2b44f0fe3162e90e2"}},
      {"p2M+1", {"dc7347cdc287a0f623639553a5fde5012184f78e", "acec026742a1c47e3e36353c9d15f797"}},
      {"p5M", {"4419108489f30c94a14b667ce4e51fcc62ad8b19", "4c28640dc8df1933aaea192100d50ae0"}},
      {"p5M+7", {"7954b1b045f7e4c17381e315c0e2a2b96f7216d5", "f0764ecac07abc0ff61c828cf4c12bd2"}},
  };
  return known;
}

}  // namespace test_support
