#include "text/text_input.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/memory_input.h"

using test_support::MemoryInput;
using test_support::Utf16Bytes;

namespace {

// Every piece the input yields with the given buffer count, byte-order mark skipped.
std::vector<std::u16string> Pieces(const std::string& bytes, std::size_t readSize, int count) {
  auto owned = MemoryInput(bytes, readSize);
  TextInput* input = owned.get();
  SkipByteOrderMark(input);
  std::vector<std::u16string> pieces;
  std::vector<char16_t> buffer(static_cast<std::size_t>(count));
  int stored;
  while ((stored = ReadLinePiece(input, buffer.data(), count)) >= 0) {
    EXPECT_EQ(buffer[static_cast<std::size_t>(stored)], 0);
    pieces.emplace_back(buffer.data(), static_cast<std::size_t>(stored));
  }
  // The end, once met, stays.
  EXPECT_EQ(ReadLinePiece(input, buffer.data(), count), -1);
  return pieces;
}

struct LineCase {
  const char* what;
  std::string bytes;
  int count;
  std::vector<std::u16string> pieces;
};

class LineReading : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReading, DeliversThePiecesAtEveryReadSize) {
  const LineCase& c = GetParam();
  // Reads of 1 and 3 bytes split units and CR LF pairs across reads.
  for (std::size_t readSize : {std::size_t{1}, std::size_t{3}, std::size_t{4}, kTextReadBytes}) {
    EXPECT_EQ(Pieces(c.bytes, readSize, c.count), c.pieces) << c.what << ", reads of " << readSize;
  }
}

const std::string kMark = "\xFF\xFE";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReading,
    ::testing::Values(
        LineCase{"CR LF folds to LF", Utf16Bytes(u"ab\r\ncd\r\n"), 100, {u"ab\n", u"cd\n"}},
        LineCase{"LF alone", Utf16Bytes(u"ab\ncd"), 100, {u"ab\n", u"cd"}},
        LineCase{"mark skipped", kMark + Utf16Bytes(u"ab\n"), 100, {u"ab\n"}},
        LineCase{"big-endian mark is a character", "\xFE\xFF" + Utf16Bytes(u"ab"), 100,
                 {u"\uFFFEab"}},
        LineCase{"later mark is a character", kMark + Utf16Bytes(u"a\n\uFEFFb"), 100,
                 {u"a\n", u"\uFEFFb"}},
        LineCase{"lone CR kept", Utf16Bytes(u"a\rb\r\n"), 100, {u"a\rb\n"}},
        LineCase{"CR CR LF", Utf16Bytes(u"a\r\r\n"), 100, {u"a\r\n"}},
        LineCase{"CR at the very end", Utf16Bytes(u"a\r"), 100, {u"a\r"}},
        LineCase{"U+001A ends the input", Utf16Bytes(u"a\nb\x1A" u"c\nd\n"), 100, {u"a\n", u"b"}},
        LineCase{"U+0000 stored like any unit", Utf16Bytes(std::u16string(u"a\0b\n", 4)), 100,
                 {std::u16string(u"a\0b\n", 4)}},
        LineCase{"pieces of count - 1 units", Utf16Bytes(u"abcde\nf"), 3, {u"ab", u"cd", u"e\n", u"f"}},
        LineCase{"line break alone in a piece", Utf16Bytes(u"ab\ncd"), 3, {u"ab", u"\n", u"cd"}},
        LineCase{"odd last byte dropped", Utf16Bytes(u"ab") + "x", 100, {u"ab"}},
        // The odd byte after a CR is no LF: it once folded with the unused byte behind it.
        LineCase{"odd byte after a CR", Utf16Bytes(u"xa\r") + "\n", 100, {u"xa\r"}},
        LineCase{"U+FFFF is an ordinary unit", Utf16Bytes(u"\uFFFFa\nb\uFFFF"), 100,
                 {u"\uFFFFa\n", u"b\uFFFF"}},
        LineCase{"empty input", "", 100, {}},
        LineCase{"only a mark", kMark, 100, {}},
        // No zero byte and no UTF-16 mark: UTF-8.
        LineCase{"one byte is UTF-8", "x", 100, {u"x"}},
        LineCase{"UTF-8 by its mark", "\xEF\xBB\xBF" "a\r\nb", 100, {u"a\n", u"b"}},
        LineCase{"UTF-8 without a mark", "caf\xC3\xA9\nx\ry\r\n", 100, {u"caf\u00E9\n", u"x\xDC0Dy\n"}},
        LineCase{"UTF-8 bytes that name bytes", "n\xFF\x1A" "z\n\x1A", 100, {u"n\xDCFF\xDC1Az\n", u"\xDC1A"}},
        LineCase{"UTF-8 CR CR LF", "a\r\r\n", 100, {u"a\xDC0D\n"}},
        LineCase{"UTF-8 in pieces of count - 1 units", "abcde\nf", 3, {u"ab", u"cd", u"e\n", u"f"}},
        LineCase{"UTF-8 keeps a mark later on", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b", 100, {u"a\n", u"\uFEFFb"}},
        // Its line break holds a zero byte, so UTF-16 without a mark stays UTF-16...
        LineCase{"UTF-16 of non-Latin text with a line break", Utf16Bytes(u"\u4E2D\u6587\n"), 100,
                 {u"\u4E2D\u6587\n"}},
        // ... unless it has no zero byte at all: then it needs its mark.
        LineCase{"UTF-16 without any zero byte reads as UTF-8", Utf16Bytes(u"\u4E2D\u6587"), 100,
                 {u"-N\xDC87" u"e"}}),
    [](const auto& paramInfo) {
      std::string name;
      for (char c : std::string(paramInfo.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
