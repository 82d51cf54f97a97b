// Checksum files shared with the tools every Linux machine has: coreutils'
// sha1sum and md5sum (plain and --tag) and openssl dgst read what the
// programs write, and the programs read what they write, for every kind of
// name; a changed file fails in both directions.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "support/bytes.h"
#include "support/process.h"

using namespace e2e;

namespace {

// Names from plain to hard: a blank or "*" at the start, a backslash, an LF,
// a CR at the end, bytes that are not UTF-8, non-ASCII text.
const std::vector<std::string> kNames = {"plain",      " lead",         "*star",      "back\\slash",
                                         "new\nline", "cr at end\r", "n\xFF\xC3", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"};

// openssl writes names as they are, so names with a line break or a backslash
// cannot travel in its files.
bool OpensslCanWrite(const std::string& name) { return name.find_first_of("\\\n\r") == std::string::npos; }

struct Shell {
  std::string out;
  int status = -1;
};

// Runs `script` with /bin/sh in `dir`, the names as "$@", standard output captured.
Shell RunShell(const std::string& dir, const std::string& script, const std::vector<std::string>& names) {
  std::string outPath = dir + "/.shell-out";
  std::vector<std::string> words = {"/bin/sh", "-c", script + " > .shell-out", "sh"};
  words.insert(words.end(), names.begin(), names.end());
  test_support::ChildSetup setup;
  setup.directory = dir;
  test_support::ChildEnd end = test_support::WaitChild(test_support::StartChild(words, setup));
  return {test_support::ReadWholeFile(outPath), end.status};
}

std::string Program(Tool tool) { return tool == Tool::Tolvane ? TOLVANE_PATH : VINTOR_PATH; }

// Our verdict lines for `names`: a name with an LF or a CR escaped as GNU escapes it.
std::string Verdicts(const std::vector<std::string>& names, const std::string& changed) {
  std::string out;
  for (const std::string& name : names) {
    bool escaped = name.find_first_of("\n\r") != std::string::npos;
    std::string shown;
    for (char c : name) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' && escaped ? "\\\\" : std::string(1, c);
    out += (escaped ? "\\" : "") + shown + (name == changed ? ": FAILED\n" : ": OK\n");
  }
  return out;
}

class Interchange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "the Linux tools and Linux names";
    dir_ = ScratchDirectory();
    for (std::size_t i = 0; i < kNames.size(); ++i) WriteFile(dir_ + "/" + kNames[i], Pattern(i * 777));
  }
  std::string dir_;
};

TEST_F(Interchange, CoreutilsChecksWhatTheProgramsWrite) {
  for (Tool tool : {Tool::Tolvane, Tool::Vintor}) {
    const std::string checker = tool == Tool::Tolvane ? "sha1sum" : "md5sum";
    SCOPED_TRACE(checker);
    Shell computed = RunShell(dir_, "\"" + Program(tool) + "\" \"$@\"", kNames);
    ASSERT_EQ(computed.status, 0);
    WriteFile(dir_ + "/SUMS", computed.out);
    Shell checked = RunShell(dir_, checker + " -c SUMS", {});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out.find("FAILED"), std::string::npos) << checked.out;
    // One OK line for each name (GNU escapes the lines of names with line breaks).
    std::size_t oks = 0;
    for (std::size_t at = 0; (at = checked.out.find(": OK\n", at)) != std::string::npos; ++at) ++oks;
    EXPECT_EQ(oks, kNames.size()) << checked.out;

    WriteFile(dir_ + "/" + kNames[1], "changed");
    Shell failed = RunShell(dir_, checker + " -c SUMS", {});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(kNames[1] + ": FAILED\n"), std::string::npos) << failed.out;
    WriteFile(dir_ + "/" + kNames[1], Pattern(777));
  }
}

TEST_F(Interchange, TheProgramsCheckWhatCoreutilsAndOpensslWrite) {
  std::vector<std::string> opensslNames;
  for (const std::string& name : kNames) {
    if (OpensslCanWrite(name)) opensslNames.push_back(name);
  }
  const struct {
    Tool tool;
    std::string writer;
    bool allNames;
  } writers[] = {
      {Tool::Tolvane, "sha1sum", true},          {Tool::Tolvane, "sha1sum --tag", true},
      {Tool::Vintor, "md5sum", true},            {Tool::Vintor, "md5sum --tag", true},
      {Tool::Tolvane, "openssl dgst -sha1", false}, {Tool::Vintor, "openssl dgst -md5", false},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.writer);
    const std::vector<std::string>& names = w.allNames ? kNames : opensslNames;
    Shell written = RunShell(dir_, w.writer + " -- \"$@\"", names);
    ASSERT_EQ(written.status, 0);
    WriteFile(dir_ + "/SUMS", written.out);
    Invocation inv;
    inv.tool = w.tool;
    inv.args = {"-c", "SUMS"};
    inv.directory = dir_;
    Outcome checked = e2e::Run(inv);
    EXPECT_EQ(checked.out, Verdicts(names, ""));
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);

    WriteFile(dir_ + "/" + names[0], "changed");
    Outcome failed = e2e::Run(inv);
    EXPECT_EQ(failed.out, Verdicts(names, names[0]));
    EXPECT_EQ(failed.status, 1);
    WriteFile(dir_ + "/" + names[0], Pattern(0));
  }
}

}  // namespace

namespace {

// What one run of a checker says about a checksum file: its verdict lines
// (GNU's "FAILED open or read" spelled as ours, "FAILED open"), whether it
// rejected a line, and its status.
struct Reading {
  std::string verdicts;
  bool rejected = false;
  int status = -1;
};

std::string WithoutOrRead(std::string out) {
  const std::string gnu = ": FAILED open or read\n";
  for (std::size_t at = 0; (at = out.find(gnu, at)) != std::string::npos;) out.replace(at, gnu.size(), ": FAILED open\n");
  return out;
}

Reading GnuReading(const std::string& dir, const std::string& checker) {
  Shell run = RunShell(dir, checker + " -c SUMS 2> .shell-err", {});
  std::string err = test_support::ReadWholeFile(dir + "/.shell-err");
  return {WithoutOrRead(run.out), err.find("properly formatted") != std::string::npos, run.status};
}

Reading OurReading(const std::string& dir, Tool tool) {
  Invocation inv;
  inv.tool = tool;
  inv.args = {"-c", "SUMS"};
  inv.directory = dir;
  Outcome run = e2e::Run(inv);
  return {run.out, run.err.find("unknown format line in SUMS") != std::string::npos, run.status};
}

// Each line shape, alone in a checksum file as GNU reads its first line, over
// files whose names differ by a blank, a tab or a "*": every line carries the
// digest of "name" alone, so a line read as another name shows as FAILED or
// FAILED open. "@" stands for the digest, "TAG" for the algorithm word.
TEST(LineShapes, ReadAsCoreutilsReadsThem) {
  if (UnderWine()) GTEST_SKIP() << "the Linux tools and Linux names";
  const std::string dir = ScratchDirectory();
  const std::vector<std::string> files = {"name", "\tname", " name", "*name", "\t name", "\t*name", " ", "*", "\t", "na\nme"};
  for (std::size_t i = 0; i < files.size(); ++i) WriteFile(dir + "/" + files[i], i == 0 ? "abc" : "not abc " + std::to_string(i));
  const std::vector<std::string> shapes = {
      // The digest, one blank or tab, an optional " " or "*" mark, the name.
      "@  name", "@ *name", "@ name", "@\tname", "@\t*name", "@\t name", "@\t *name", "@   name", "@  *name", "@ **name",
      "@ \tname", "@  \tname", "@ \t name", "@\t\tname", "@ \t*name",
      // A mark with nothing after it is the name.
      "@  ", "@ *", "@\t*", "@ \t",
      // Blanks before the line; escaped names.
      " @  name", "\t@ *name", " \t @\t name", " \\@  na\\nme", "\\@ \tna\\nme", "\\@\tna\\nme",
      // The four spellings of the tag, blanks around "=", an empty name.
      "TAG (name) = @", "TAG(name)= @", "TAG(name) = @", "TAG (name)= @", "TAG (name)=@", "TAG(name)\t=  @",
      " TAG (name) = @", "\tTAG(name)= @", "TAG ( name) = @", "TAG (\tname) = @", "TAG () = @", "\\TAG (na\\nme) = @",
      // Lines neither reads.
      "@", "@ ", "@\t", "@name", "@\vname", "\v@  name", "\\ @  name", "TAG  (name) = @", "TAG\t(name) = @",
      "TAG (name) = @ ", "TAG (name) @", "tag (name) = @",
  };
  for (Tool tool : {Tool::Tolvane, Tool::Vintor}) {
    const std::string checker = tool == Tool::Tolvane ? "sha1sum" : "md5sum";
    const std::string tag = tool == Tool::Tolvane ? "SHA1" : "MD5", lowerTag = tool == Tool::Tolvane ? "sha1" : "md5";
    const std::string& digest = tool == Tool::Tolvane ? test_support::KnownDigests().at("abc").sha1
                                                      : test_support::KnownDigests().at("abc").md5;
    auto spell = [&](std::string shape) {
      for (std::size_t at; (at = shape.find("TAG")) != std::string::npos;) shape.replace(at, 3, tag);
      for (std::size_t at; (at = shape.find("tag")) != std::string::npos;) shape.replace(at, 3, lowerTag);
      for (std::size_t at; (at = shape.find('@')) != std::string::npos;) shape.replace(at, 1, digest);
      return shape + "\n";
    };
    std::string all, gnuVerdicts;
    int gnuRejected = 0;
    for (const std::string& shape : shapes) {
      SCOPED_TRACE(checker + ": " + spell(shape));
      WriteFile(dir + "/SUMS", spell(shape));
      Reading gnu = GnuReading(dir, checker);
      Reading ours = OurReading(dir, tool);
      EXPECT_EQ(ours.verdicts, gnu.verdicts);
      EXPECT_EQ(ours.rejected, gnu.rejected);
      EXPECT_EQ(ours.status, gnu.status);
      all += spell(shape);
      gnuVerdicts += gnu.verdicts;
      gnuRejected += gnu.rejected;
    }
    // Together in one file each line reads as it did alone (GNU's first line
    // changes how it reads the rest; ours does not).
    SCOPED_TRACE(checker + ": every shape in one file");
    WriteFile(dir + "/SUMS", all);
    Invocation inv;
    inv.tool = tool;
    inv.args = {"-c", "SUMS"};
    inv.directory = dir;
    Outcome together = e2e::Run(inv);
    EXPECT_EQ(together.out, gnuVerdicts);
    int rejected = 0;
    for (std::size_t at = 0; (at = together.err.find("unknown format line", at)) != std::string::npos; ++at) ++rejected;
    EXPECT_EQ(rejected, gnuRejected);
    EXPECT_GT(gnuRejected, 0);
    EXPECT_EQ(together.status, 1);

    // Beyond GNU, which refuses it: a "*" right after the digest.
    WriteFile(dir + "/SUMS", spell("@*name"));
    EXPECT_TRUE(GnuReading(dir, checker).rejected);
    Reading ours = OurReading(dir, tool);
    EXPECT_EQ(ours.verdicts, "name: OK\n");
    EXPECT_EQ(ours.status, 0);
  }
}

}  // namespace

// --tag and -z write what sha1sum/md5sum write with --tag and -b -z, byte for
// byte, for every kind of name; --tag lines check back with both tools, and
// names with line breaks pass through find -print0 into -z -l.
TEST_F(Interchange, TagAndZeroLinesAreTheCoreutilsLines) {
  for (Tool tool : {Tool::Tolvane, Tool::Vintor}) {
    const std::string peer = tool == Tool::Tolvane ? "sha1sum" : "md5sum";
    const std::string ours = "\"" + Program(tool) + "\"";
    SCOPED_TRACE(peer);
    Shell tagged = RunShell(dir_, ours + " --tag \"$@\"", kNames);
    ASSERT_EQ(tagged.status, 0);
    EXPECT_EQ(tagged.out, RunShell(dir_, peer + " --tag \"$@\"", kNames).out);
    WriteFile(dir_ + "/TAGS", tagged.out);
    EXPECT_EQ(RunShell(dir_, peer + " -c TAGS", {}).status, 0);
    Shell checked = RunShell(dir_, ours + " -c TAGS", {});
    EXPECT_EQ(checked.out, Verdicts(kNames, ""));
    EXPECT_EQ(checked.status, 0);

    Shell zero = RunShell(dir_, ours + " -z \"$@\"", kNames);
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.out, RunShell(dir_, peer + " -b -z \"$@\"", kNames).out);
    const std::string find = "find . -maxdepth 1 -type f ! -name '.*' ! -name TAGS -print0 | LC_ALL=C sort -z";
    Shell listed = RunShell(dir_, find + " | " + ours + " -z -l", {});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\0'), static_cast<long>(kNames.size()));
    EXPECT_EQ(listed.out, RunShell(dir_, find + " | xargs -0 " + peer + " -b -z", {}).out);
  }
}
