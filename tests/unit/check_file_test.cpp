#include "intake/check_file.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/memory_input.h"
#include "support/profile.h"
#include "platform/text_form.h"

namespace {

using test_support::HexOf;
using test_support::Tool;

// The profile's digest of "abc", the digest these lines carry.
const std::u16string kDigest = test_support::Hex16Of("abc");
const std::string kDigestBytes = test_support::BytesOfHex(HexOf("abc"));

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
  const std::u16string tag = AlgorithmWord;
  const std::u16string otherTag = DigestBytes == 20 ? u"MD5" : u"SHA1";
  const std::u16string lf(1, platform::kLineFeedInName), cr(1, platform::kCarriageReturnInName);
  const ParseCase cases[] = {
      // Ours, and what GNU writes: one blank, then " " or "*", then the name whole.
      {kDigest + u" *N\n", true, u"N"},
      {kDigest + u"  N\n", true, u"N"},
      {kDigest + u"   N\n", true, u" N"},
      {kDigest + u"  *N\n", true, u"*N"},
      {kDigest + u" **N\n", true, u"*N"},
      {kDigest + u" * N\n", true, u" N"},
      {kDigest + u" *\tN\n", true, u"\tN"},
      {kDigest + u" *N  \n", true, u"N  "},
      // Otherwise blanks and tabs, then one optional "*".
      {kDigest + u" N\n", true, u"N"},
      {kDigest + u"*N\n", true, u"N"},
      {kDigest + u"  \t*N\n", true, u"\t*N"},
      {kDigest + u"\t \t*N\n", true, u"N"},
      {kDigest + u"\t**N\n", true, u"*N"},
      {upper + u" *N\n", true, u"N"},
      {kDigest + u" x", true, u"x"},
      {kDigest + u" \r\r", true, u"\r"},
      // GNU escaped.
      {u"\\" + kDigest + u"  a\\\\b\\nc\\rd\n", true, u"a\\b" + lf + u"c" + cr + u"d"},
      {u"\\" + kDigest + u" *\\\\\n", true, u"\\"},
      {kDigest + u" *a\\nb\n", true, u"a\\nb"},  // not escaped: taken as it stands
      {u"\\" + kDigest + u" *a\\tb\n", false, u""},
      {u"\\" + kDigest + u" *a\\\n", false, u""},
      {u"\\\\" + kDigest + u" *N\n", false, u""},
      // BSD and OpenSSL.
      {tag + u" (N) = " + kDigest + u"\n", true, u"N"},
      {tag + u"(N)= " + upper + u"\r\n", true, u"N"},
      {tag + u" (a) = (b)) = " + kDigest + u"\n", true, u"a) = (b)"},
      {tag + u" ( N ) = " + kDigest, true, u" N "},
      {u"\\" + tag + u" (a\\nb) = " + kDigest + u"\n", true, u"a" + lf + u"b"},
      {tag + u" () = " + kDigest + u"\n", false, u""},
      {tag + u" (N) = " + kDigest + u" \n", false, u""},
      {tag + u" (N) = " + kDigest.substr(1) + u"\n", false, u""},
      {tag + u" (N)= " + kDigest + u"\n", false, u""},
      {tag + u"(N) = " + kDigest + u"\n", false, u""},
      {otherTag + u" (N) = " + kDigest + u"\n", false, u""},
      // Malformed: nothing or something else after the digest, an empty name.
      {kDigest + u" *\n", false, u""},
      {kDigest + u"  \n", false, u""},
      {kDigest + u"N\n", false, u""},
      {kDigest + u"x", false, u""},
      {kDigest + u"0 *N\n", false, u""},
      {kDigest + u" \n", false, u""},
      {kDigest + u"\n", false, u""},
      {kDigest + u"\r\n", false, u""},
      {u"\n", false, u""},
      {u"", false, u""},
      {u" " + kDigest + u" *N\n", false, u""},
      {badDigit + u" *N\n", false, u""},
  };
  for (const ParseCase& c : cases) {
    std::string shown(c.line.begin(), c.line.end());
    std::optional<CheckLine> parsed = ParseCheckLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.accepted) << shown;
    if (!c.accepted) continue;
    EXPECT_EQ(parsed->name, c.name) << shown;
    EXPECT_EQ(0, std::memcmp(parsed->expected, kDigestBytes.data(), DigestBytes)) << shown;
  }
}

TEST(CheckFileReading, ReportsRejectedLinesOnceAndQueuesTheRest) {
  Pipeline pipeline;
  std::string bytes = "\xFF\xFE" + test_support::Utf16Bytes(kDigest + u" *a\r\nbad line\r\n" +
                                                                 kDigest + u" b\r\n" + kDigest);
  auto owned = test_support::MemoryInput(bytes);
  TextInput* input = owned.get();
  SkipByteOrderMark(input);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  QueueCheckFileLines(pipeline, input, u"S");
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // Unswitched streams write UTF-8 text; every rejected line is reported with a
  // line break, the last one too.
  EXPECT_EQ(err,
            Tool() + ": unknown format line in S: bad line\n" +
            Tool() + ": unknown format line in S: " + HexOf("abc") + "\n");
  std::vector<std::u16string> names;
  while (std::unique_ptr<Job> job{TakeJob(pipeline)}) {
    EXPECT_TRUE(job->isCheck);
    EXPECT_EQ(0, std::memcmp(job->expected, kDigestBytes.data(), DigestBytes));
    names.push_back(job->name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b"}));
}

}  // namespace
