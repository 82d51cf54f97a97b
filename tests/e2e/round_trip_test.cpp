// What a compute run writes, checked again: every Linux name whatever its
// bytes, output appended with >> or joined with cat, names of every length.
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "Linux names and a shell's >>";
  }
};

// A name of `length` bytes in nested directories of at most 200 bytes each.
std::string Nested(std::size_t length, char fill) {
  std::string name;
  while (length - name.size() > 200) name += std::string(199, 'd') + "/";
  return name + std::string(length - name.size(), fill);
}

Invocation Tolvane(std::vector<std::string> args, const std::string& dir, Sink out = Sink::File) {
  Invocation inv;
  inv.args = std::move(args);
  inv.directory = dir;
  inv.out = out;
  return inv;
}

// The check's exact output: each name with its verdict, in order, as its
// bytes; a line whose name holds an LF or a CR escaped as GNU escapes it.
std::string Verdicts(const std::vector<std::string>& names, const std::string& changed) {
  std::string out;
  for (const std::string& name : names) {
    std::string shown;
    for (char b : name) shown += b == '\n' ? "\\n" : b == '\r' ? "\\r" : b == '\\' ? "\\\\" : std::string(1, b);
    bool escaped = name.find_first_of("\n\r") != std::string::npos;
    out += (escaped ? "\\" + shown : name) + (name == changed ? ": FAILED\n" : ": OK\n");
  }
  return out;
}

TEST_F(RoundTrip, EveryLinuxNameIsVerifiedByItsOwnOutput) {
  const std::vector<std::string> names = {
      "line\nfeed", "cr at end\r", "cr\rinside", "sub\x1Astitute", "not utf-8 \xFF\xC3", "back\\slash\n",
      "x",  // a file whose name is the first part of others: must not be what they check
      Nested(262, 'a'), Nested(263, 'b'), Nested(1000, 'c'), Nested(4000, 'e'),
  };
  std::string dir = ScratchDirectory();
  for (std::size_t i = 0; i < names.size(); ++i) WriteFile(dir + "/" + names[i], Pattern(i * 100));
  Outcome computed = e2e::Run(Tolvane(names, dir));
  ASSERT_EQ(computed.status, 0);
  ASSERT_EQ(computed.err, "");
  WriteFile(dir + "/SUMS", computed.out);
  WriteFile(dir + "/" + names[2], "changed");
  Outcome checked = e2e::Run(Tolvane({"-c", "SUMS"}, dir));
  EXPECT_EQ(checked.out, Verdicts(names, names[2]));
  EXPECT_EQ(checked.err, "tolvane: WARNING: 1 of 11 computed checksum did NOT match\n");
  EXPECT_EQ(checked.status, 1);
}

TEST_F(RoundTrip, AppendedAndJoinedOutputsCheckWhole) {
  std::string dir = ScratchDirectory();
  for (const char* name : {"a", "b", "c"}) WriteFile(dir + "/" + name, name);
  // >> twice with -wbom: only the first run's output, on an empty file, starts with a mark.
  ASSERT_EQ(e2e::Run(Tolvane({"-wbom", "a"}, dir, Sink::Append)).status, 0);
  Outcome second = e2e::Run(Tolvane({"-wbom", "b"}, dir, Sink::Append));
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.out.rfind("\xEF\xBB\xBF"), 0u) << "a mark missing at the start or in the middle";
  WriteFile(dir + "/SUMS", second.out);
  Outcome appended = e2e::Run(Tolvane({"-c", "SUMS"}, dir));
  EXPECT_EQ(appended.out, "a: OK\nb: OK\n");
  EXPECT_EQ(appended.status, 0);
  // cat of two outputs: the second mark starts a line and is skipped there.
  std::string first = e2e::Run(Tolvane({"-wbom", "a", "b"}, dir)).out;
  std::string other = e2e::Run(Tolvane({"-wbom", "c"}, dir)).out;
  WriteFile(dir + "/JOINED", first + other);
  Outcome joined = e2e::Run(Tolvane({"-c", "JOINED"}, dir));
  EXPECT_EQ(joined.out, "a: OK\nb: OK\nc: OK\n");
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.status, 0);
}

TEST_F(RoundTrip, OnlyTheCanonicalSpellingOpens) {
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/c\xC3\xA9", "abc");
  const std::string h = "a9993e364706816aba3e25717850c26c9cd0d89d";
  // "cé" as UTF-16, then as the escapes of its two bytes, then a lone U+D800.
  std::string sums = Utf16(h + " *c\xC3\xA9\n") + Utf16(h + " *c") + "\xC3\xDC\xA9\xDC\n\0"s +
                     Utf16(h + " *") + "\x00\xD8\n\0"s;
  WriteFile(dir + "/SUMS", sums);
  Outcome checked = e2e::Run(Tolvane({"-c", "SUMS"}, dir));
  // Names that name no file are written with U+FFFD for each lone surrogate;
  // every line in the order of the checksum file.
  EXPECT_EQ(checked.out, "c\xC3\xA9: OK\n"
                         "c\xEF\xBF\xBD\xEF\xBF\xBD: FAILED open\n"
                         "\xEF\xBF\xBD: FAILED open\n");
  EXPECT_EQ(checked.err, "tolvane: WARNING: 2 of 3 listed files could not be opened\n");
  EXPECT_EQ(checked.status, 1);
}

}  // namespace
