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
  std::u16string line;                // as delivered: CR LF already folded
  std::optional<std::u16string> name;  // nothing: the line is malformed
};

// Each line as GNU coreutils 9.1 reads the first line of a file (checked by
// hand with sha1sum -c), and the one shape we read beyond it.
TEST(CheckLineParsing, FollowsTheLineRules) {
  const std::u16string d = kDigest;
  std::u16string upper = kDigest;
  for (auto& c : upper) c = static_cast<char16_t>(std::toupper(c));
  std::u16string badDigit = kDigest;
  badDigit[5] = u'g';
  const std::u16string tag = AlgorithmWord;
  const std::u16string otherTag = DigestBytes == 20 ? u"MD5" : u"SHA1";
  std::u16string lowerTag = tag;
  for (auto& c : lowerTag) c = static_cast<char16_t>(std::tolower(c));
  const std::u16string lf(1, platform::kLineFeedInName), cr(1, platform::kCarriageReturnInName);
  const std::optional<std::u16string> no;
  const ParseCase cases[] = {
      // The digest, one blank or tab, then a " " or "*" mark; the name is the rest.
      {d + u" *N\n", u"N"},
      {d + u"  N\n", u"N"},
      {d + u"   N\n", u" N"},
      {d + u"  *N\n", u"*N"},
      {d + u" **N\n", u"*N"},
      {d + u" * N\n", u" N"},
      {d + u" *\tN\n", u"\tN"},
      {d + u" *N  \n", u"N  "},
      {d + u"\t*N\n", u"N"},
      {d + u"\t N\n", u"N"},
      {d + u"\t *N\n", u"*N"},
      {upper + u" *N\n", u"N"},
      {d + u" *x", u"x"},
      // No mark: the name starts right after the separator, a tab or blank too.
      {d + u" N\n", u"N"},
      {d + u"\tN\n", u"N"},
      {d + u" \tN\n", u"\tN"},
      {d + u"  \tN\n", u"\tN"},
      {d + u" \t N\n", u"\t N"},
      {d + u"\t\tN\n", u"\tN"},
      {d + u"\t \t*N\n", u"\t*N"},
      {d + u" \t*N\n", u"\t*N"},
      // A mark with nothing after it is the name.
      {d + u"  \n", u" "},
      {d + u" *\n", u"*"},
      {d + u"\t*\n", u"*"},
      {d + u"   \n", u" "},
      {d + u" **\n", u"*"},
      {d + u" \t\n", u"\t"},
      {d + u" \r\r", u"\r"},
      // Blanks and tabs before the line, also before a backslash or a tag.
      {u" " + d + u"  N\n", u"N"},
      {u"\t" + d + u" *N\n", u"N"},
      {u" \t " + d + u" \tN\n", u"\tN"},
      {u" \\" + d + u"  a\\nb\n", u"a" + lf + u"b"},
      {u"\t\\" + d + u" *a\\nb\n", u"a" + lf + u"b"},
      {u"  " + tag + u" (N) = " + d + u"\n", u"N"},
      {u"\t" + tag + u"(N)= " + d + u"\n", u"N"},
      // Beyond GNU, which refuses it: "*" right after the digest.
      {d + u"*N\n", u"N"},
      {d + u"**N\n", u"*N"},
      {d + u"* N\n", u" N"},
      // GNU escaped.
      {u"\\" + d + u"  a\\\\b\\nc\\rd\n", u"a\\b" + lf + u"c" + cr + u"d"},
      {u"\\" + d + u" *\\\\\n", u"\\"},
      {u"\\" + d + u"  \\\\\n", u"\\"},
      {u"\\" + d + u"  \n", u" "},
      {u"\\" + d + u"\ta\\nb\n", u"a" + lf + u"b"},
      {u"\\" + d + u" \ta\\nb\n", u"\ta" + lf + u"b"},
      {d + u" *a\\nb\n", u"a\\nb"},  // not escaped: taken as it stands
      {u"\\" + d + u" *a\\tb\n", no},
      {u"\\" + d + u" *a\\\n", no},
      {u"\\\\" + d + u" *N\n", no},
      {u"\\ " + d + u" *N\n", no},
      // The tag: one optional blank before "(", the name to the last ")", "=" amid any blanks.
      {tag + u" (N) = " + d + u"\n", u"N"},
      {tag + u"(N)= " + upper + u"\n", u"N"},
      {tag + u"(N) = " + d + u"\n", u"N"},
      {tag + u" (N)= " + d + u"\n", u"N"},
      {tag + u" (N)=" + d + u"\n", u"N"},
      {tag + u"(N)\t=\t" + d + u"\n", u"N"},
      {tag + u" (N)  =  " + d + u"\n", u"N"},
      {tag + u" (a) = (b)) = " + d + u"\n", u"a) = (b)"},
      {tag + u"(a)= b) = " + d + u"\n", u"a)= b"},
      {tag + u" ( N ) = " + d, u" N "},
      {tag + u" () = " + d + u"\n", u""},
      {u"\\" + tag + u" (a\\nb) = " + d + u"\n", u"a" + lf + u"b"},
      {u"\\" + tag + u"(a\\\\b)= " + d + u"\n", u"a\\b"},
      {tag + u"  (N) = " + d + u"\n", no},
      {tag + u"\t(N) = " + d + u"\n", no},
      {tag + u" (N) " + d + u"\n", no},
      {tag + u" (N) == " + d + u"\n", no},
      {tag + u" (N)\v= " + d + u"\n", no},
      {tag + u" (N) = " + d + u" \n", no},
      {tag + u" (N) = " + d + u")\n", no},
      {tag + u" (N) = " + d.substr(1) + u"\n", no},
      {tag + u" (N = " + d + u"\n", no},
      {tag + u" N) = " + d + u"\n", no},
      {lowerTag + u" (N) = " + d + u"\n", no},
      {otherTag + u" (N) = " + d + u"\n", no},
      // Malformed: no blank, tab or "*" after the digest, nothing after it, other blanks.
      {d + u"N\n", no},
      {d + u"x", no},
      {d + u"\vN\n", no},
      {d + u"\rN\n", no},
      {d + u"0 *N\n", no},
      {d + u" \n", no},
      {d + u"\t\n", no},
      {d + u"*\n", no},
      {d + u"\n", no},
      {d + u"\r\n", no},
      {u"\v" + d + u"  N\n", no},
      {u"\r" + d + u"  N\n", no},
      {u" \n", no},
      {u"\n", no},
      {u"", no},
      {badDigit + u" *N\n", no},
  };
  for (const ParseCase& c : cases) {
    std::string shown(c.line.begin(), c.line.end());
    std::optional<CheckLine> parsed = ParseCheckLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.name.has_value()) << shown;
    if (!parsed) continue;
    EXPECT_EQ(parsed->name, *c.name) << shown;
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
  while (std::unique_ptr<Job> job{pipeline.board.Take()}) {
    EXPECT_TRUE(job->isCheck);
    EXPECT_EQ(0, std::memcmp(job->expected, kDigestBytes.data(), DigestBytes));
    names.push_back(job->name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b"}));
}

}  // namespace
