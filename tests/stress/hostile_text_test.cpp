// Hostile name lists and checksum files through the real programs: random
// bytes, UTF-8, odd byte counts, lines of 100,000 characters, U+001A and
// U+0000 in odd places. No crash, no hang; only the messages that belong to
// the input on standard error, only per-file lines on standard output.
#include <gtest/gtest.h>

#include <random>

#include "runner.h"

using namespace stress;

namespace {

struct Input {
  const char* what;
  std::string bytes;
};

const std::u16string kDigest = u"a9993e364706816aba3e25717850c26c9cd0d89d";

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Units drawn from those the readers treat specially, and a few plain ones.
std::string RandomSpecialUnits(std::size_t units, unsigned seed) {
  const char16_t kUnits[] = {u'\r', u'\n', 0, 0x1A, 0xFEFF, 0xFFFF, 0xD800, 0xDC80,
                             u' ', u'\t', u'*', u'a', u'9', u'F', u'-'};
  std::mt19937 random(seed);
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i) text += kUnits[random() % std::size(kUnits)];
  return Utf16(text);
}

std::vector<Input> Inputs() {
  std::u16string longLine(100000, u'a');
  return {
      {"random_bytes", RandomBytes(65536, 1)},
      {"random_bytes_odd_count_after_a_mark", "\xFF\xFE" + RandomBytes(65537, 2)},
      {"utf8_text", "a9993e364706816aba3e25717850c26c9cd0d89d *caf\xC3\xA9\nname\xE2\x82\xAC\n"},
      {"lines_of_100000_characters",
       Utf16(u"\uFEFF" + longLine + u"\r\n" + kDigest + u" *" + longLine + u"\r\n" + longLine)},
      {"eof_mark_and_zero_in_odd_places",
       Utf16(std::u16string(u"\0", 1) + u"\r\n" + kDigest + std::u16string(u"\0 *a\r\n", 6) + kDigest +
             u" *b\x1A" u"c\r\n" + kDigest + u" *d\r\n")},
      {"eof_mark_between_cr_and_lf", Utf16(kDigest + u" *a\r\x1A\n" + kDigest + u" *b\r\n")},
      {"zero_and_eof_bytes_as_high_bytes", std::string("a\x1A" "b\0c\x1A\n\0", 8) + "x"},
      {"random_special_units", RandomSpecialUnits(30000, 3)},
  };
}

// Lines of the UTF-8 text the programs write, split after each LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool StartsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

class HostileText : public ::testing::TestWithParam<Input> {};

TEST_P(HostileText, EndsWithTheRightMessagesOrSilence) {
  std::string dir = MakeScratch();
  WriteWholeFile(dir + "/F", GetParam().bytes);
  struct Tool {
    std::string path;
    std::string name;
  } tools[] = {{TOLVANE_PATH, "tolvane"}, {VINTOR_PATH, "vintor"}};
  for (const Tool& tool : tools) {
    for (const std::string option : {"-c", "-l"}) {
      SCOPED_TRACE(std::string(tool.path) + " " + option);
      Result r = RunProgram(dir, {tool.path, option, "F"}, "/dev/null", std::chrono::seconds(60));
      ASSERT_FALSE(r.timedOut);
      if (option == "-l") {
        // Every name is missing (or a directory, or too long): each gets its
        // message, nothing else, and the run fails when there was any name at all. A name keeps
        // its bytes on standard error, a line feed included, so the messages
        // are taken apart by their ending.
        EXPECT_EQ(ReadWholeFile(r.outPath), "");
        std::string err = ReadWholeFile(r.errPath);
        const std::string ending = ": No such file or directory\n";
        std::size_t messages = 0;
        const std::string tooLong = tool.name + ": F: name too long\n";
        const std::string afterMark = tool.name + ": F: text after the end mark was not read\n";
        for (std::size_t at = 0; at < err.size(); ++messages) {
          if (err.compare(at, tooLong.size(), tooLong) == 0) {
            at += tooLong.size();
            continue;
          }
          if (err.compare(at, afterMark.size(), afterMark) == 0) {
            at += afterMark.size();
            continue;
          }
          std::size_t end = err.find(ending, at);
          ASSERT_NE(end, std::string::npos) << err.substr(at, 200);
          EXPECT_TRUE(StartsWith(err.substr(at), tool.name + ": "));
          at = end + ending.size();
        }
        EXPECT_EQ(r.status, messages == 0 ? 0 : 1);
        continue;
      }
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
      // Names with line breaks are escaped there: every line is one verdict.
      for (const auto& line : Lines(ReadWholeFile(r.outPath))) {
        EXPECT_TRUE(EndsWith(line, ": FAILED open\n") || EndsWith(line, ": FAILED\n") ||
                    EndsWith(line, ": OK\n") || EndsWith(line, ": FAILED read\n"))
            << line;
      }
      // Every message begins with the tool's name and ends its line; only a
      // rejected line's own bytes may hold a line feed of a name.
      bool afterEcho = false;  // the line before was a rejected line's, or its continuation
      for (const auto& line : Lines(ReadWholeFile(r.errPath))) {
        bool echo = StartsWith(line, tool.name + ": unknown format line in F: ");
        bool message = echo || line == tool.name + ": F: no well-formed checksum line found\n" ||
                       line == tool.name + ": F: text after the end mark was not read\n" ||
                       StartsWith(line, tool.name + ": WARNING: ");
        EXPECT_TRUE(message || afterEcho) << line;
        EXPECT_TRUE(EndsWith(line, "\n"));
        afterEcho = echo || (afterEcho && !message);
      }
    }
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileText, ::testing::ValuesIn(Inputs()),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.what); });

}  // namespace
