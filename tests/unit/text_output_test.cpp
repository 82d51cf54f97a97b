/*
 * Pins how text is built from a format and its arguments, and how text is made fit to show on a
 * console, by comparing whole UTF-16 results.
 */
#include "text/text_output.h"

#include <gtest/gtest.h>

#include <climits>

TEST(FormatText, InsertsArgumentsAsTheyAre) {
  // The second argument holds format marks of its own; they come out unchanged, so inserted text
  // is not scanned again.
  EXPECT_EQ(FormatText(u"%s *%s\n", {u"00ff", u"%s%d%%.txt"}), u"00ff *%s%d%%.txt\n");
  EXPECT_EQ(FormatText(u"%d of %d", {std::int32_t{0}, std::int32_t{-12}}), u"0 of -12");
  // INT_MIN has no positive counterpart in 32 bits, so negating it before taking digits would
  // overflow.
  EXPECT_EQ(FormatText(u"%d", {std::int32_t{INT_MIN}}), u"-2147483648");
  EXPECT_EQ(FormatText(u"100%% %s", {u""}), u"100% ");
  EXPECT_EQ(FormatText(u"\uFEFF", {}), u"\uFEFF");
}

TEST(ShownOnConsole, EscapesControlsAndNameBytesOnly) {
  struct Case {
    std::u16string text;
    // Spares only a line feed that ends the text: "a\nb\n" still shows its first one as \x0a.
    bool keepsLineBreak;
    std::u16string shown;
  };
  // U+DCBE stays when it completes a surrogate pair, but alone, as after \x07, it shows as \xbe.
  const Case cases[] = {
      {u"C:\\data\\a.iso", false, u"C:\\data\\a.iso"},       // nothing to escape: as it is
      {u"\u00E9\u20AC\U0001F600", false, u"\u00E9\u20AC\U0001F600"},
      {u"ev\x1B[8m", false, u"ev\\x1b[8m"},
      {u"a\\b\x07", false, u"a\\\\b\\x07"},                 // backslashes double only then
      {u"\t\r\x7F\x80\x9F\xA0", false, u"\\x09\\x0d\\x7f\\x80\\x9f\xA0"},
      {u"n\xDCFF\xDC0A\xDC9B", false, u"n\\xff\\x0a\\x9b"},  // escape units as their bytes
      {u"bad\x1B\n", true, u"bad\\x1b\n"},                  // an echoed line keeps its break
      {u"bad\n", true, u"bad\n"},
      {u"a\nb\n", true, u"a\\x0ab\n"},
      {u"bad\n", false, u"bad\\x0a"},
      {u"\U0001F4BEdisk", false, u"\U0001F4BEdisk"},        // a pair whose second half is U+DCBE
      {u"\U0001F4BE\x07\xDCBE", false, u"\U0001F4BE\\x07\\xbe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownOnConsole(c.text, c.keepsLineBreak), c.shown)
        << std::string(c.shown.begin(), c.shown.end());
  }
}
