#include "intake/check_file.h"

#include <gtest/gtest.h>

#include "memory_source.h"

namespace {

// SHA-1 of "abc", the digest these lines carry.
const std::u16string kDigest = u"a9993e364706816aba3e25717850c26c9cd0d89d";
const std::uint8_t kDigestBytes[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                       0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};

struct ParseCase {
  std::u16string line;  // as delivered: CR LF already folded
  bool accepted;
  std::u16string name;
};

TEST(CheckLineParsing, FollowsTheLineRules) {
  std::u16string upper = kDigest;
  for (auto& c : upper) c = static_cast<char16_t>(std::toupper(c));
  std::u16string badDigit = kDigest;
  badDigit[5] = u'g';
  const ParseCase cases[] = {
      {kDigest + u" *N\n", true, u"N"},
      {kDigest + u" N\n", true, u"N"},
      {kDigest + u"N\n", true, u"N"},
      {kDigest + u"*N\n", true, u"N"},
      {kDigest + u"  \t*N\n", true, u"N"},
      {kDigest + u" **N\n", true, u"*N"},
      {kDigest + u" * N\n", true, u" N"},
      {kDigest + u" *N  \n", true, u"N  "},
      {kDigest + u" *\n", true, u""},
      {upper + u" *N\n", true, u"N"},
      {kDigest + u"x\n", true, u"x"},
      {kDigest + u" x", true, u"x"},
      {kDigest + u" \r\r", true, u"\r"},
      {kDigest + u" \n", false, u""},
      {kDigest + u"\n", false, u""},
      {kDigest + u"\r\n", false, u""},
      {kDigest + u"x", false, u""},
      {u"\n", false, u""},
      {u" " + kDigest + u" *N\n", false, u""},
      {badDigit + u" *N\n", false, u""},
      {u"\\" + kDigest + u" *N\n", false, u""},
  };
  for (const ParseCase& c : cases) {
    CheckLine parsed{};
    std::string shown(c.line.begin(), c.line.end());
    ASSERT_EQ(ParseCheckLine(c.line, &parsed), c.accepted) << shown;
    if (!c.accepted) continue;
    EXPECT_EQ(std::u16string(parsed.name), c.name) << shown;
    EXPECT_EQ(0, std::memcmp(parsed.expected, kDigestBytes, 20)) << shown;
  }
}

TEST(CheckFileReading, ReportsRejectedLinesOnceAndQueuesTheRest) {
  Pipeline pipeline;
  std::string bytes = "\xFF\xFE" + testing_support::Utf16Bytes(kDigest + u" *a\r\nbad line\r\n" +
                                                                 kDigest + u" b\r\n" + kDigest);
  TextInput* input = testing_support::MemoryInput(bytes);
  SkipByteOrderMark(input);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  QueueCheckFileLines(pipeline, input, u"S");
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  testing_support::FreeMemoryInput(input);
  // Unswitched streams write UTF-8 text; the rejected lines keep their own line breaks.
  EXPECT_EQ(err,
            "tolvane: unknown format line in S: bad line\n"
            "tolvane: unknown format line in S: a9993e364706816aba3e25717850c26c9cd0d89d");
  std::vector<std::u16string> names;
  while (Job* job = TakeJob(pipeline)) {
    EXPECT_EQ(job->isCheck, 1);
    EXPECT_EQ(0, std::memcmp(job->expected, kDigestBytes, 20));
    names.push_back(job->name);
    delete job;
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b"}));
}

}  // namespace
