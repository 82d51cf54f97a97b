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

struct JoinedCase {
  const char* what;
  std::string bytes;
  std::vector<std::u16string> names;  // the check jobs, in order
  std::vector<std::string> shown;     // the lines reported, as shown; "?" for any text
};

// How joined parts are read at a line start: zero bytes and marks passed
// over, a checksum line read whatever came before it, and a line that is none
// read so that it ends at its own line break, at every read size.
TEST(CheckFileReading, ReadsEveryChecksumLineOfJoinedParts) {
  const std::string d(kDigest.begin(), kDigest.end());
  const std::u16string d16 = kDigest;
  const std::string zero(1, '\0');
  const std::u16string note = u"\u0417\u0430\u043C\u0435\u0442\u043A\u0430";  // Заметка
  const std::string noteUtf8 = "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0";
  const std::string mark = "\xFF\xFE";
  using test_support::Utf16Bytes;
  const JoinedCase cases[] = {
      {"a zero byte, then UTF-8", d + "  a\n" + zero + "# note\n" + d + "  b\n", {u"a", u"b"}, {"# note"}},
      {"three zero bytes, then UTF-8", d + "  a\n" + std::string(3, '\0') + d + "  b\n", {u"a", u"b"}, {}},
      {"UTF-16 ending in a line above U+00FF, then UTF-8",
       mark + Utf16Bytes(d16 + u" *a\r\n" + note + u"\r\n") + d + "  b\n", {u"a", u"b"}, {"?"}},
      {"a lone FF FE, then UTF-8", d + "  a\n" + mark + d + "  b\n# note\n" + d + "  c\n", {u"a", u"b", u"c"},
       {"# note"}},
      {"a lone FF FE and zero bytes, then UTF-8", mark + std::string(2, '\0') + "# note\n" + d + "  a\n", {u"a"},
       {"# note"}},
      {"a lone EF BB BF, then UTF-16", d + "  a\n" "\xEF\xBB\xBF" + Utf16Bytes(d16 + u" *b\n"), {u"a", u"b"}, {}},
      {"an odd count of zero bytes between UTF-16 parts",
       Utf16Bytes(d16 + u" *a\n") + std::string(3, '\0') + Utf16Bytes(u"# note\n" + d16 + u" *b\n"),
       {u"a", u"b"}, {"# note"}},
      {"U+0000 before a UTF-16 line", Utf16Bytes(std::u16string(u"\0\0", 2) + d16 + u" *a\n"), {u"a"}, {}},
      // A line that is no checksum line: the mark FF FE, or a zero byte, before it decides.
      {"a marked file opening with a note in Cyrillic", mark + Utf16Bytes(note + u"\r\n" + d16 + u" *a\r\n"), {u"a"},
       {noteUtf8}},
      {"a line above U+00FF after one: UTF-16 again",
       mark + Utf16Bytes(d16 + u" *a\r\n" + note + u"\r\n\u041F\u0440\u0438\r\n" + d16 + u" *b\r\n"), {u"a", u"b"},
       {"?", "\xD0\x9F\xD1\x80\xD0\xB8"}},
      {"a UTF-16 line opening with U+0100: from the last zero",
       Utf16Bytes(d16 + u" *a\n\u0100x\n" + d16 + u" *b\n"), {u"a", u"b"}, {"\xC4\x80x"}},
      {"an LF byte inside a UTF-16 line (U+4E0A)", mark + Utf16Bytes(u"# \u4E0A\r\n" + d16 + u" *a\r\n"), {u"a"},
       {"# \xE4\xB8\x8A"}},
      {"a name holding an LF byte in UTF-16", Utf16Bytes(u"# x\n" + d16 + u" *\u4E0A\n" + d16 + u" *b\n"),
       {u"\u4E0A", u"b"}, {"# x"}},
      // Read from its last zero the line would end at its Ċ; from the byte after
      // it, it would swallow the checksum line. Read as UTF-8, it ends at the first LF byte.
      {"a UTF-16 line that would swallow the next one", Utf16Bytes(u"x\n\u0100\u0100\u010A\n" + d16 + u" *a\n"),
       {u"a"}, {"x", "?", "?"}},
  };
  for (const JoinedCase& c : cases) {
    for (std::size_t readSize : {std::size_t{1}, std::size_t{3}, kTextReadBytes}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(readSize));
      Pipeline pipeline;
      auto owned = test_support::MemoryInput(c.bytes, readSize);
      SkipByteOrderMark(owned.get());
      testing::internal::CaptureStderr();
      QueueCheckFileLines(pipeline, owned.get(), u"S");
      std::string err = testing::internal::GetCapturedStderr();
      std::vector<std::u16string> names;
      while (std::unique_ptr<Job> job{pipeline.board.Take()}) {
        EXPECT_EQ(0, std::memcmp(job->expected, kDigestBytes.data(), DigestBytes));
        names.push_back(job->name);
      }
      EXPECT_EQ(names, c.names);
      const std::string prefix = Tool() + ": unknown format line in S: ";
      std::vector<std::string> shown;
      for (std::size_t at = 0; (at = err.find(prefix, at)) != std::string::npos;) {
        at += prefix.size();
        const std::size_t end = err.find('\n', at);
        shown.push_back(err.substr(at, end - at));
      }
      EXPECT_EQ(shown.size(), c.shown.size()) << err;
      if (shown.size() != c.shown.size()) continue;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if (c.shown[i] != "?") {
          EXPECT_EQ(shown[i], c.shown[i]);
        }
      }
    }
  }
}

}  // namespace
