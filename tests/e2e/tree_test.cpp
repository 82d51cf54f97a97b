// Folder trees (-r): which files, in which order, under which names, and what
// is reported; on Linux held against find, sort and the peers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Moves this test program into a mount namespace of its own, private, which
// the programs it starts inherit and which ends with it: a bind mount made
// there reaches nothing else. As root that is all; otherwise in a user
// namespace of its own too, its user and group mapped to themselves. False,
// with errno, where the system allows neither.
bool OwnMountNamespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  auto put = [](const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return written;
  };
  if (uid != 0 && !(put("/proc/self/setgroups", "deny") &&
                    put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                    put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
    return false;
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A folder bind-mounted below itself has another name but the same device
// and inode: it is reported as a loop, not walked again, and the walk goes
// on with the entries after it; the run fails.
TEST_F(Tree, AFolderMountedBelowItselfIsReportedAsALoop) {
  const std::string dir = ScratchDirectory();
  WriteFile(dir + "/d/a", "abc");
  WriteFile(dir + "/d/sub/b", "abc");
  WriteFile(dir + "/d/sub/z", "abc");
  ::mkdir((dir + "/d/sub/loop").c_str(), 0755);
  if (!OwnMountNamespace() || ::mount((dir + "/d").c_str(), (dir + "/d/sub/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount in a mount namespace of the test's own (root or user namespaces needed): "
                 << std::strerror(errno);
  }
  Invocation inv;
  inv.directory = dir;
  inv.args = {"-r", "d"};
  Outcome got = e2e::Run(inv);
  ::umount2((dir + "/d/sub/loop").c_str(), MNT_DETACH);
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  EXPECT_EQ(got.out, abc + " *d/a\n" + abc + " *d/sub/b\n" + abc + " *d/sub/z\n");
  EXPECT_EQ(got.err, "tolvane: d/sub/loop: File system loop detected\n");
  EXPECT_EQ(got.status, 1);
}

// Makes the folder `name` in the open folder `folder`: it open, or -1.
int MakeFolderAt(int folder, const std::string& name) {
  return folder >= 0 && ::mkdirat(folder, name.c_str(), 0755) == 0 ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
}

// `levels` folders named `part`, one in the other, made below `top`, which
// exists: the innermost open, or -1. A folder at a time, since the whole
// names pass PATH_MAX from the scratch folder.
int OpenDeepFolder(const std::string& top, const std::string& part, int levels) {
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && folder >= 0; ++i) {
    const int next = MakeFolderAt(folder, part);
    ::close(folder);
    folder = next;
  }
  return folder;
}

// Makes `name` in the open folder `folder`, holding "abc".
bool WriteAbcAt(int folder, const std::string& name) {
  const int file = folder >= 0 ? ::openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644) : -1;
  const bool written = file >= 0 && ::write(file, "abc", 3) == 3;
  if (file >= 0) ::close(file);
  return written;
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

// A file whose whole name passes the longest name a line can hold (4,095
// units on Linux), in folders whose names do not, is reported by the first
// 64 units of its name and fails the run; its neighbours, one at the limit
// among them, are hashed. 16 folders of 250 bytes: "d/..." of 4,017 units.
TEST_F(Tree, AFileWhoseNameIsTooLongIsReportedAndFailsTheRun) {
  const std::string dir = ScratchDirectory();
  const std::string part(250, 'x');
  WriteFile(dir + "/d/a", "abc");
  const int folder = OpenDeepFolder(dir + "/d", part, 16);
  std::string below = "d";
  for (int i = 0; i < 16; ++i) below += "/" + part;
  ASSERT_EQ(below.size(), 4017U);
  const std::string past(78, 'f'), at(77, 'g');  // 4,096 units and 4,095 with "d/.../"
  for (const std::string& name : {past, at, std::string("h")}) ASSERT_TRUE(WriteAbcAt(folder, name)) << "cannot make the deep tree";
  ::close(folder);
  Invocation inv;
  inv.directory = dir;
  inv.args = {"-r", "d"};
  Outcome got = e2e::Run(inv);
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  EXPECT_EQ(got.out, abc + " *d/a\n" + abc + " *" + below + "/" + at + "\n" + abc + " *" + below + "/h\n");
  EXPECT_EQ(got.err, "tolvane: " + below.substr(0, 64) + "...: File name too long\n");
  EXPECT_EQ(got.status, 1);
}

// A folder whose own name passes that limit is reported as such a file is
// and not walked: nothing inside it (a file, a folder with a file, each one
// more report if walked) is hashed or reported. The files beside it are
// hashed, and a folder at the limit is entered without a word (it is empty:
// any name in it would be too long).
TEST_F(Tree, AFolderWhoseNameIsTooLongIsReportedAndNotWalked) {
  const std::string dir = ScratchDirectory();
  const std::string part(250, 'x');
  WriteFile(dir + "/d/a", "abc");
  const int folder = OpenDeepFolder(dir + "/d", part, 16);
  std::string below = "d";
  for (int i = 0; i < 16; ++i) below += "/" + part;
  ASSERT_EQ(below.size(), 4017U);
  const std::string past(78, 'f'), at(77, 'g');  // 4,096 units and 4,095 with "d/.../"
  const int inside = MakeFolderAt(folder, past), deeper = MakeFolderAt(inside, "j"), empty = MakeFolderAt(folder, at);
  const bool made = WriteAbcAt(inside, "i") && WriteAbcAt(deeper, "k") && empty >= 0 && WriteAbcAt(folder, "h");
  for (int fd : {empty, deeper, inside, folder}) {
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(made) << "cannot make the deep tree";
  Invocation inv;
  inv.directory = dir;
  inv.args = {"-r", "d"};
  Outcome got = e2e::Run(inv);
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  EXPECT_EQ(got.out, abc + " *d/a\n" + abc + " *" + below + "/h\n");
  EXPECT_EQ(got.err, "tolvane: " + below.substr(0, 64) + "...: File name too long\n");
  EXPECT_EQ(got.status, 1);
}
