#include "platform/native_names.h"

#include <gtest/gtest.h>

#include <random>

using platform::DecodeNativeName;
using platform::EncodeNativeName;

TEST(NativeNames, ValidUtf8DecodesToUtf16) {
  EXPECT_EQ(DecodeNativeName("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
}

TEST(NativeNames, InvalidBytesBecomeEscapesAndComeBack) {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeNativeName(c.bytes), c.text);
    EXPECT_EQ(EncodeNativeName(c.text), c.bytes);
  }
}

TEST(NativeNames, AnyByteStringSurvivesTheRoundTrip) {
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 24, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? random() % 128 : 0x80 + random() % 128);
    ASSERT_EQ(EncodeNativeName(DecodeNativeName(bytes)), bytes);
  }
}
