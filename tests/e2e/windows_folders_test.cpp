// The Windows folder service (platform/folder.h) by itself, through its
// helper program under Wine: what a listing holds and what each entry is,
// the identities a walk compares, and the errors of what cannot be listed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/bytes.h"
#include "support/process.h"

using namespace e2e;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The name Wine gives a Linux path: drive Z: is the root.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// What the helper writes on standard output, run in `dir` with `args`.
std::string Helper(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {Env("TOOL_RUNNER"), Env("LIST_FOLDER_PROGRAM")};
  words.insert(words.end(), args.begin(), args.end());
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.in = ::open("/dev/null", O_RDONLY);
  std::string out = test_support::OutputOf(words, setup);
  ::close(setup.in);
  return out;
}

// A listing: "self ID", then "KIND NAME ID" lines.
struct Listing {
  std::string self;
  std::string kinds;                      // "KIND NAME" lines, in order
  std::map<std::string, std::string> ids;  // by name
};

Listing Parse(const std::string& out) {
  Listing listing;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t last = line.rfind(' ');
    if (line.rfind("self ", 0) == 0) {
      listing.self = line.substr(5);
      continue;
    }
    const std::size_t first = line.find(' ');
    listing.kinds += line.substr(0, last) + "\n";
    listing.ids[line.substr(first + 1, last - first - 1)] = line.substr(last + 1);
  }
  return listing;
}

bool Skip() { return !UnderWine() || Env("LIST_FOLDER_PROGRAM").empty(); }

// tree/: a file, a hidden one (Wine gives names that start with a dot the
// hidden attribute), a non-ASCII name, a folder with a file, an empty folder
// and a link to a folder, which a walk must not enter.
std::string MakeTree() {
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/tree/file", "abc");
  WriteFile(dir + "/tree/.hidden", "abc");
  WriteFile(dir + "/tree/\xC3\xA9t\xC3\xA9.txt", "abc");
  WriteFile(dir + "/tree/sub/inner", "abc");
  ::mkdir((dir + "/tree/empty").c_str(), 0755);
  EXPECT_EQ(::symlink("sub", (dir + "/tree/dirlink").c_str()), 0);
  EXPECT_EQ(::symlink("nothing", (dir + "/dangling").c_str()), 0);
  return dir;
}

TEST(WindowsFolders, ListEveryEntryWithItsKindAndIdentity) {
  if (Skip()) GTEST_SKIP() << "the Windows folder service, under Wine (tools/test-windows.sh)";
  const std::string dir = MakeTree();
  const std::string expected =
      "File .hidden\nOther dirlink\nFolder empty\nFile file\nFolder sub\nFile \xC3\xA9t\xC3\xA9.txt\n";
  // Relative and absolute, with either separator at the end or none.
  for (const std::string& path : {std::string("tree"), std::string("tree\\"), std::string("tree/"),
                                  WindowsPath(dir + "/tree")}) {
    SCOPED_TRACE(path);
    Listing tree = Parse(Helper(dir, {"list", path}));
    EXPECT_EQ(tree.kinds, expected);
    ASSERT_EQ(tree.ids.size(), 6u);
    EXPECT_NE(tree.self, "unknown");
    for (const char* name : {".hidden", "empty", "file", "sub"}) EXPECT_NE(tree.ids[name], "unknown") << name;
    EXPECT_NE(tree.ids["file"], tree.ids[".hidden"]);
    EXPECT_NE(tree.ids["file"], tree.ids["sub"]);
    EXPECT_NE(tree.ids["sub"], tree.self);

    // A folder's own identity is the one its parent's listing gave it.
    const bool endsInSeparator = path.back() == '\\' || path.back() == '/';
    Listing sub = Parse(Helper(dir, {"list", path + (endsInSeparator ? "" : "\\") + "sub"}));
    EXPECT_EQ(sub.kinds, "File inner\n");
    EXPECT_EQ(sub.self, tree.ids["sub"]);
  }
  Listing empty = Parse(Helper(dir, {"list", "tree\\empty"}));
  EXPECT_EQ(empty.kinds, "");
  EXPECT_NE(empty.self, "unknown");
}

TEST(WindowsFolders, WhatCannotBeListedAndWhatAPathIs) {
  if (Skip()) GTEST_SKIP() << "the Windows folder service, under Wine (tools/test-windows.sh)";
  const std::string dir = MakeTree();
  const struct {
    std::string path, out;
  } lists[] = {
      {"missing", "error Missing 2\n"},
      {"tree\\file", "error NotADirectory 267\n"},
      {"tree\\file\\x", "error Missing 3\n"},
      // Win32 would trim "sub." to "sub" and list another folder than the
      // one named; a device is never opened.
      {"tree\\sub.", "error RefusedName 0\n"},
      {"NUL", "error RefusedName 0\n"},
  };
  for (const auto& c : lists) EXPECT_EQ(Helper(dir, {"list", c.path}), c.out) << c.path;

  EXPECT_EQ(Helper(dir, {"kind", "tree", "tree\\", "tree/sub", "tree\\file", "tree\\dirlink", "missing", "dangling",
                         "tree\\file\\x", "NUL", "COM1", "tree\\sub."}),
            "tree: Folder\n"
            "tree\\: Folder\n"
            "tree/sub: Folder\n"
            "tree\\file: File\n"
            "tree\\dirlink: Folder\n"  // a link named on the command line is followed
            "missing: error Missing 2\n"
            "dangling: error Missing 2\n"
            "tree\\file\\x: error Missing 3\n"
            "NUL: File\n"  // devices are left to the file service, which refuses them
            "COM1: File\n"
            "tree\\sub.: File\n");  // so are names that Win32 would trim
}

// Output written into the tree being walked is passed over by its identity.
// The streams are redirected by cmd: Wine cannot say which volume holds a
// file that Linux handed over as a descriptor (it gives no identity then).
TEST(WindowsFolders, StandardStreamsAreKnownAsTheFilesTheyWriteTo) {
  if (Skip()) GTEST_SKIP() << "the Windows folder service, under Wine (tools/test-windows.sh)";
  const std::string dir = ScratchDirectory();
  const std::string command = WindowsPath(Env("LIST_FOLDER_PROGRAM")) + " streams result > out.txt 2> err.txt";
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.in = ::open("/dev/null", O_RDONLY);
  test_support::ChildEnd end =
      test_support::WaitChild(test_support::StartChild({Env("TOOL_RUNNER"), "cmd", "/c", command}, setup));
  ::close(setup.in);
  ASSERT_EQ(end.status, 0);
  std::map<std::string, std::string> streams;
  std::istringstream result(test_support::ReadWholeFile(dir + "/result"));
  for (std::string stream, id; result >> stream >> id;) streams[stream] = id;

  Listing listing = Parse(Helper(dir, {"list", "."}));
  EXPECT_NE(streams["out"], "unknown");
  EXPECT_EQ(streams["out"], listing.ids["out.txt"]);
  EXPECT_EQ(streams["err"], listing.ids["err.txt"]);
  EXPECT_NE(streams["out"], streams["err"]);
}

}  // namespace
