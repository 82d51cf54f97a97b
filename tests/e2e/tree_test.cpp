// Folder trees (-r): which files, in which order, under which names, and what
// is reported; on Linux held against find, sort and the peers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "harness.h"

using namespace e2e;

namespace {

std::string Name(Tool tool) { return tool == Tool::Tolvane ? "tolvane" : "vintor"; }

// What a command prints on standard output, run in `dir` by the shell.
std::string ShellOutput(const std::string& dir, const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("cd '" + dir + "' && " + command).c_str(), "r"), ::pclose);
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// A tree whose names sort differently byte by byte than folder by folder,
// with hidden files, an empty folder, links to a file and to a folder, a
// socket, a name that is not UTF-8, and a FIFO nobody writes (opened, it
// would hold the run forever).
std::string MakeTree() {
  Invocation setup;
  std::string dir = ScratchDirectory();
  for (const char* name : {"a.b", "a/x", "a-b", "a!", "ab/q", "B", "\xC3\xA9", ".hidden", ".h/in", "sub/deep/z",
                           "n\xFF", "sp ace"}) {
    WriteFile(dir + "/d/" + name, std::string("content of ") + name);
  }
  ::mkdir((dir + "/d/empty").c_str(), 0755);
  if (::symlink("a.b", (dir + "/d/link-to-file").c_str()) != 0 || ::symlink("sub", (dir + "/d/link-to-folder").c_str()) != 0 ||
      ::mkfifo((dir + "/d/fifo").c_str(), 0600) != 0) {
    ADD_FAILURE() << "cannot make the links and the FIFO";
  }
  return dir;
}

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "Linux links, FIFOs and peers";
  }
};

// The names of find -H DIR -type f | LC_ALL=C sort, in that order, with the
// peers' digests; and the output checks back.
TEST_F(Tree, ListsWhatFindAndSortListWithThePeersDigests) {
  const std::string dir = MakeTree();
  for (Tool tool : {Tool::Tolvane, Tool::Vintor}) {
    SCOPED_TRACE(Name(tool));
    const std::string peer = tool == Tool::Tolvane ? "sha1sum" : "md5sum";
    for (const std::string path : {"d", "d/", "./d"}) {
      SCOPED_TRACE(path);
      Invocation inv;
      inv.tool = tool;
      inv.directory = dir;
      inv.args = {"-r", path};
      Outcome got = e2e::Run(inv);
      std::string expected = ShellOutput(
          dir, "find -H " + path + " -type f | LC_ALL=C sort | tr '\\n' '\\0' | xargs -0 " + peer +
                   " | sed 's/^\\([0-9a-f]*\\)  /\\1 */; s|^\\([0-9a-f]* \\*d\\)//|\\1/|'");
      EXPECT_EQ(got.out, expected);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.status, 0);
      WriteFile(dir + "/SUMS", got.out);
      inv.args = {"-c", "SUMS"};
      Outcome checked = e2e::Run(inv);
      EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
  }
}

// Each PATH in turn: a folder walked, a file hashed as itself, a missing one
// reported; the same files twice when the words name them twice; with no
// PATH, "." without the run's own output files, which lie in it.
TEST_F(Tree, TakesEachPathAsTheWordsGiveIt) {
  const std::string dir = ScratchDirectory();
  WriteFile(dir + "/d/a", "abc");
  WriteFile(dir + "/d/s/b", "abc");
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  Invocation inv;
  inv.directory = dir;
  inv.args = {"-r", "d/s/b", "missing", "d", "d/s"};
  Outcome got = e2e::Run(inv);
  EXPECT_EQ(got.out, abc + " *d/s/b\n" + abc + " *d/a\n" + abc + " *d/s/b\n" + abc + " *d/s/b\n");
  EXPECT_EQ(got.err, "tolvane: missing: No such file or directory\n");
  EXPECT_EQ(got.status, 1);
  inv.args = {"-r"};
  inv.directory = dir + "/d";
  // Standard output and error go to .stdout and .stderr in the folder
  // walked; standard input's file, .stdin (empty), is a file like any other.
  got = e2e::Run(inv);
  EXPECT_EQ(got.out, "da39a3ee5e6b4b0d3255bfef95601890afd80709 *./.stdin\n" + abc + " *./a\n" + abc + " *./s/b\n");
  EXPECT_EQ(got.status, 0);
}

// A folder that cannot be read is reported with its reason and the walk
// goes on; the run fails.
TEST_F(Tree, AFolderThatCannotBeReadIsReportedAndPassed) {
  const std::string dir = ScratchDirectory();
  WriteFile(dir + "/d/a", "abc");
  WriteFile(dir + "/d/locked/x", "abc");
  WriteFile(dir + "/d/z", "abc");
  ::chmod((dir + "/d/locked").c_str(), 0);
  Invocation inv;
  inv.directory = dir;
  inv.unprivileged = true;
  inv.args = {"-r", "d"};
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir + "/d").c_str(), 0755);
  Outcome got = e2e::Run(inv);
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  ::chmod((dir + "/d/locked").c_str(), 0755);
  EXPECT_EQ(got.out, abc + " *d/a\n" + abc + " *d/z\n");
  EXPECT_EQ(got.err, "tolvane: d/locked: Permission denied\n");
  EXPECT_EQ(got.status, 1);
}

}  // namespace

// A tree whose whole names pass the 4,096 bytes the system opens at once
// (18 folders of 120 two-byte characters: 2,178 units, 4,338 bytes) is
// walked, hashed and checked back, from a relative and an absolute PATH.
TEST_F(Tree, NamesPastTheSystemsPathLimitAreWalkedHashedAndChecked) {
  const std::string dir = ScratchDirectory();
  std::string part;
  for (int i = 0; i < 120; ++i) part += "\xC3\xA9";
  // A folder at a time: no shell's cd goes past PATH_MAX.
  WriteFile(dir + "/d/.keep", "");
  int folder = ::open((dir + "/d").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 18 && folder >= 0; ++i) {
    const int next = ::mkdirat(folder, part.c_str(), 0755) == 0 ? ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    ::close(folder);
    folder = next;
  }
  const int file = folder >= 0 ? ::openat(folder, "f", O_WRONLY | O_CREAT, 0644) : -1;
  ASSERT_TRUE(file >= 0 && ::write(file, "abc", 3) == 3) << "cannot make the deep tree";
  ::close(file);
  ::close(folder);
  ::unlink((dir + "/d/.keep").c_str());
  std::string below;
  for (int i = 0; i < 18; ++i) below += part + "/";
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  for (const std::string& path : {std::string("d"), dir + "/d"}) {
    SCOPED_TRACE(path.substr(0, 1));
    Invocation inv;
    inv.directory = dir;
    inv.args = {"-r", path};
    Outcome got = e2e::Run(inv);
    EXPECT_EQ(got.out, abc + " *" + path + "/" + below + "f\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    WriteFile(dir + "/SUMS", got.out);
    inv.args = {"-c", "SUMS"};
    Outcome checked = e2e::Run(inv);
    EXPECT_EQ(checked.out, path + "/" + below + "f: OK\n");
    EXPECT_EQ(checked.status, 0);
  }
}
