#include "platform/native_names.h"

#include <gtest/gtest.h>

#include <random>

using platform::DecodeNativeName;

namespace {

// The bytes of a name, or "<none>" when it names no file.
std::string Encoded(std::u16string_view text) {
  return platform::EncodeNativeName(text).value_or("<none>");
}

TEST(NativeNames, ValidUtf8DecodesToUtf16) {
  EXPECT_EQ(DecodeNativeName("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
}

TEST(NativeNames, EscapedBytesDecodeAndComeBack) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"\xFF", u"\xDCFF"},
      {"a\x80z", u"a\xDC80z"},
      {"\xC3", u"\xDCC3"},                          // cut sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                // overlong
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},      // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      // Line feed, carriage return and U+001A cannot travel in line-based text.
      {"a\nb\rc\x1A", u"a\xDC0A" u"b\xDC0D" u"c\xDC1A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeNativeName(c.bytes), c.text);
    EXPECT_EQ(Encoded(c.text), c.bytes);
  }
}

TEST(NativeNames, OneSpellingPerName) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"c\u00E9", "c\xC3\xA9"},
      {u"c\xDCC3\xDCA9", "<none>"},  // escapes spelling valid UTF-8 name no file
      {u"\xD800", "<none>"},          // other lone surrogates name no file
      {u"a\xDD00", "<none>"},
      {u"a\xDC41", "<none>"},          // "A" is valid UTF-8: never escaped
      {u"x\r", "x\r"},                  // a literal CR still stands for its byte
      {u"\xDCC3", "\xC3"},              // a lone lead byte is no valid UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(c.text), c.bytes);
}

TEST(NativeNames, AnyByteStringSurvivesTheRoundTrip) {
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 24, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? random() % 128 : 0x80 + random() % 128);
    ASSERT_EQ(Encoded(DecodeNativeName(bytes)), bytes);
  }
}

}  // namespace
