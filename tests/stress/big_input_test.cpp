// Big and many through the real programs: a sparse file past 4 GiB, a name
// list and a checksum file of a million lines each, and no leak at a normal
// end. The reference digests come from coreutils, never from the programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

#include "runner.h"

using namespace stress;

namespace {

// The first word that `command` prints: a digest from sha1sum or md5sum.
std::string DigestFrom(const std::string& command) {
  std::string out = test_support::OutputOf({"/bin/sh", "-c", command});
  return out.substr(0, out.find(' '));
}

// What the programs write on Linux for ASCII text written here with CR LF: UTF-8 with LF.
std::string DigestLines(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c != u'\r') out += static_cast<char>(c);
  }
  return out;
}

TEST(BigInput, SparseFilePastFourGibibytes) {
  std::string dir = MakeScratch();
  const std::string path = dir + "/sparse";
  // Past 2^32 and not a whole number of blocks; marks before, across and after
  // the 32-bit boundary, so a lost or doubled block changes the digest.
  const off_t size = (off_t{4} << 30) + 3 * 1024 * 1024 + 5;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  bool made = ::ftruncate(fd, size) == 0 && ::pwrite(fd, "begin", 5, 0) == 5 &&
              ::pwrite(fd, "across", 6, (off_t{1} << 32) - 3) == 6 && ::pwrite(fd, "end!", 4, size - 4) == 4;
  struct stat info {};
  ::fstat(fd, &info);
  ::close(fd);
  if (!made || info.st_blocks * 512 > 64 * 1024 * 1024) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "the file system of " << dir << " cannot hold a sparse file of " << size << " bytes";
  }
  struct {
    const char* program;
    const char* reference;
  } tools[] = {{TOLVANE_PATH, "sha1sum"}, {VINTOR_PATH, "md5sum"}};
  for (const auto& tool : tools) {
    std::string expected = DigestFrom(std::string(tool.reference) + " " + path);
    ASSERT_FALSE(expected.empty()) << tool.reference;
    Result r = RunProgram(dir, {tool.program, "sparse"}, "/dev/null", std::chrono::seconds(600));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadWholeFile(r.outPath), DigestLines(Ascii(expected) + u" *sparse\r\n")) << tool.program;
    EXPECT_EQ(ReadWholeFile(r.errPath), "");
  }
  std::filesystem::remove_all(dir);
}

// A million names over ten files, then the output given back as a checksum
// file: every line comes out once, in order, with the right digest.
TEST(BigInput, MillionLineNameListAndChecksumFile) {
  constexpr int kLines = 1000000;
  std::string dir = MakeScratch();
  std::u16string digests[10];
  for (int i = 0; i < 10; ++i) {
    std::string name = "f" + std::to_string(i);
    WriteWholeFile(dir + "/" + name, "content of " + name + std::string(static_cast<std::size_t>(i) * 1000, 'x'));
    digests[i] = Ascii(DigestFrom("sha1sum " + dir + "/" + name));
    ASSERT_EQ(digests[i].size(), 40u);
  }
  std::u16string list = u"\uFEFF", computed, checked;
  list.reserve(kLines * 5);
  computed.reserve(kLines * 46);
  for (int i = 0; i < kLines; ++i) {
    std::u16string name = u"f" + Ascii(std::to_string(i % 10));
    list += name + (i % 2 == 0 ? u"\r\n" : u"\n");
    computed += digests[i % 10] + u" *" + name + u"\r\n";
    checked += name + u": OK\r\n";
  }
  WriteWholeFile(dir + "/list", Utf16(list));

  Result r = RunProgram(dir, {TOLVANE_PATH, "-l", "list"}, "/dev/null", std::chrono::seconds(600));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(r.errPath), "");
  std::string output = ReadWholeFile(r.outPath);
  EXPECT_TRUE(output == DigestLines(computed)) << "compute output differs (" << output.size() << " bytes)";
  WriteWholeFile(dir + "/sums", output);

  r = RunProgram(dir, {TOLVANE_PATH, "-c", "sums"}, "/dev/null", std::chrono::seconds(600));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(r.errPath), "");
  EXPECT_TRUE(ReadWholeFile(r.outPath) == DigestLines(checked)) << "check output differs";
  std::filesystem::remove_all(dir);
}

// Valgrind's leak check also runs when the programs end with _Exit, as they do.
TEST(BigInput, NoLeakAtANormalEnd) {
  if (test_support::OutputOf({"/bin/sh", "-c", "command -v valgrind"}).empty()) {
    GTEST_SKIP() << "valgrind is not installed";
  }
  std::string dir = MakeScratch();
  WriteWholeFile(dir + "/a", "abc");
  WriteWholeFile(dir + "/big", std::string(5 * 1024 * 1024 + 7, 'b'));
  std::filesystem::create_directory(dir + "/d");
  const std::u16string abc = u"a9993e364706816aba3e25717850c26c9cd0d89d";
  WriteWholeFile(dir + "/sums", Utf16(u"\uFEFF" + abc + u" *a\r\nnot a line\r\n" + abc + u" *big\r\n" + abc +
                                  u" *missing\r\n" + abc + u" *d\r\n"));
  WriteWholeFile(dir + "/list", Utf16(u"a\nbig\nmissing\n"));
  const struct {
    std::vector<std::string> args;
    std::string stdinPath;
    int status;
  } runs[] = {
      {{TOLVANE_PATH, "a", "big", "missing", "d"}, "/dev/null", 1},  // two names fail to open
      {{TOLVANE_PATH, "-c", "sums", "nothing"}, "/dev/null", 1},
      {{VINTOR_PATH, "-l", "list", "-"}, dir + "/list", 1},  // "missing"
      {{TOLVANE_PATH, "--help"}, "/dev/null", 0},
  };
  for (const auto& run : runs) {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "exec valgrind -q --leak-check=full --errors-for-leak-kinds=definite,indirect,possible "
                                     "--suppressions=" VALGRIND_SUPPRESSIONS " "
                                     "--error-exitcode=99 --log-file=vg.log \"$@\"", "sh"};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    Result r = RunProgram(dir, argv, run.stdinPath, std::chrono::seconds(300));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, run.status) << run.args[1] << "\n" << ReadWholeFile(dir + "/vg.log");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
