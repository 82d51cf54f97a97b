#include "text/progress_line.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

TEST(ProgressLine, ShowsEachFigureInItsUnit) {
  struct Case {
    ProgressFigures figures;
    std::u16string line;
  };
  const Case cases[] = {
      // The example: every field, the count final.
      {{1234, 10000, true, 12345 * kMiB, 46694 * kMiB, true, 1.42 * kGiB + 1, u"photos/2019/IMG_0042.JPG"},
       u"[ 1,234 of 10,000 files | 12.0 of 45.5 GiB | 1.42 GiB/s | 0:24 left ]  photos/2019/IMG_0042.JPG"},
      // Intake still runs: the count so far with "+", no total, no time left.
      {{10, 5000, false, 300 * kMiB, 0, false, 200.0 * kMiB, u"a"},
       u"[ 10 of 5,000+ files | 300 MiB | 200 MiB/s ]  a"},
      // The bytes' total known although intake runs: still no time left.
      {{10, 5000, false, 300 * kMiB, kGiB, true, 200.0 * kMiB, u""},
       u"[ 10 of 5,000+ files | 0.29 of 1.00 GiB | 200 MiB/s ]"},
      // One file: no count; its size from the open; time left in minutes.
      {{0, 1, true, 3 * kGiB, 100 * kGiB, true, 1.0 * kGiB, u"disk.img"},
       u"[ 3 of 100 GiB | 1.00 GiB/s | 1:37 left ]  disk.img"},
      // Standard input: bytes only; before the first rate, no rate.
      {{0, 1, true, 700, 0, false, -1, u"-"}, u"[ 700 B ]  -"},
      {{0, 1, true, 5 * kKiB + 512, 0, false, 0.5 * kMiB, u"-"}, u"[ 5.50 KiB | 0.50 MiB/s ]  -"},
      {{0, 1, true, 999 * kTiB, 4096 * kTiB, true, 12.34 * kMiB, u""},
       u"[ 999 of 4,096 TiB | 12.3 MiB/s | 73,101:01:25 left ]"},
      // Cut, not rounded: nothing shows done before it is.
      {{1, 2, true, kGiB - 1, kGiB, true, 1.999 * kGiB, u""}, u"[ 1 of 2 files | 0.99 of 1.00 GiB | 1.99 GiB/s | 0:01 left ]"},
      {{2, 2, true, 1023, 1023, true, 0, u""}, u"[ 2 of 2 files | 1,023 of 1,023 B | 0.00 MiB/s ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(ProgressLine(c.figures, 200)), Narrow(c.line));
}

TEST(ProgressLine, FitsTheNameInTheMiddleByColumns) {
  ProgressFigures f{1, 3, true, 100, 300, true, -1, u""};
  const std::u16string head = u"[ 1 of 3 files | 100 of 300 B ]  ";  // 33 columns
  struct Case {
    std::u16string name;
    std::size_t columns;
    std::u16string shown;
  };
  const Case cases[] = {
      {u"abcdefghij", 44, u"abcdefghij"},            // 10 columns in 10
      {u"abcdefghijk", 44, u"abc...hijk"},           // the end keeps the odd column
      {u"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57", 44, u"\u6F22...\u6F22\u5B57"},  // wide: 2 each, never halved
      {u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", 44,
       u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},  // marks take no column
      {u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301x", 44,
       u"e\u0301e\u0301e\u0301...e\u0301e\u0301e\u0301x"},  // and stay with their letter
      {u"ab\x1B[2Jcdefgh", 44, u"ab...efgh"},      // an escape is 4 columns, never cut
      {u"a\x1B" u"b", 44, u"a\\x1bb"},               // shown, not obeyed
      {u"a\\b\x07" u"cdefghijk", 44, u"a\\\\...hijk"},  // with an escape, "\\" is one piece of 2
  };
  for (const Case& c : cases) {
    f.name = c.name;
    EXPECT_EQ(ProgressLine(f, c.columns), head + c.shown) << Narrow(c.shown);
  }
}

TEST(ProgressLine, NarrowTerminalsTakeTheNameFirstThenFieldsFromTheRight) {
  const ProgressFigures f{1, 3, true, 100, 300, true, 2.0 * kMiB, u"some/long/name.bin"};
  struct Case {
    std::size_t columns;
    std::u16string line;
  };
  const Case cases[] = {
      {80, u"[ 1 of 3 files | 100 of 300 B | 2.00 MiB/s | 0:01 left ]  some/long/name.bin"},
      {71, u"[ 1 of 3 files | 100 of 300 B | 2.00 MiB/s | 0:01 left ]  some...e.bin"},
      {66, u"[ 1 of 3 files | 100 of 300 B | 2.00 MiB/s | 0:01 left ]"},  // 8 columns left: too few
      {58, u"[ 1 of 3 files | 100 of 300 B | 2.00 MiB/s | 0:01 left ]"},
      {57, u"[ 1 of 3 files | 100 of 300 B | 2.00 MiB/s | 0:01 left ]"},  // exactly one column short
      {56, u"[ 1 of 3 files | 100 of 300 B | 2.00 MiB/s ]  som...bin"},  // a field less: room for a name
      {20, u"[ 1 of 3 files ]"},
      {10, u"[ 1 of 3 "},
      {2, u"["},
      {1, u""},
      {0, u""},
  };
  for (const Case& c : cases) {
    const std::u16string line = ProgressLine(f, c.columns);
    EXPECT_EQ(Narrow(line), Narrow(c.line)) << c.columns;
    EXPECT_LT(TerminalColumns(line), std::max<std::size_t>(c.columns, 1));
  }
}

TEST(TerminalColumns, CountsWideAndCombiningCharacters) {
  EXPECT_EQ(TerminalColumns(u"abc"), 3U);
  EXPECT_EQ(TerminalColumns(u"\u6F22\uAC00\uFF21"), 6U);  // CJK, Hangul, full-width A
  EXPECT_EQ(TerminalColumns(u"\U0001F600"), 2U);          // an emoji, a surrogate pair
  EXPECT_EQ(TerminalColumns(u"e\u0301\u200B"), 1U);       // a combining accent, a zero-width space
  EXPECT_EQ(TerminalColumns(u"\U00020000"), 2U);          // beyond the basic plane
}
