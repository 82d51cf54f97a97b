// The programs under an address-space limit (ulimit -v): a run that does not
// fit ends with "Not enough memory." and status -1 (255), never with an
// exception escaping (134) or a signal; input that fits its line limits never
// needs memory in proportion to a line's length.
#include <gtest/gtest.h>

#include "runner.h"

using namespace stress;

namespace {

// Runs `argv` with its address space limited to `kib` KiB.
Result RunLimited(const std::string& dir, std::size_t kib, std::vector<std::string> argv, const std::string& stdinPath) {
  std::vector<std::string> words = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$@\"", "sh"};
  words.insert(words.end(), argv.begin(), argv.end());
  return RunProgram(dir, words, stdinPath, std::chrono::seconds(300));
}

// One line of 200,000,000 bytes of UTF-8 on standard input, under 256 MiB: it
// is read in bounded pieces and rejected whole as too long.
TEST(MemoryLimit, AVeryLongUtf8LineIsRejectedInBoundedMemory) {
  std::string dir = MakeScratch();
  WriteWholeFile(dir + "/line", std::string(200000000, 'a'));
  Result r = RunLimited(dir, 262144, {TOLVANE_PATH, "-l"}, dir + "/line");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadWholeFile(r.errPath), "tolvane: stdin: name too long\n");
  EXPECT_EQ(ReadWholeFile(r.outPath), "");
  std::filesystem::remove_all(dir);
}

// A checksum file of 300,000 lines, under limits from too small for the run
// to far enough: each run works or ends with the message and -1.
TEST(MemoryLimit, ALargeChecksumFileWorksOrEndsWithTheMessage) {
  std::string dir = MakeScratch();
  std::string sums;
  for (int i = 0; i < 300000; ++i) sums += "a9993e364706816aba3e25717850c26c9cd0d89d  missing-file-" + std::to_string(i) + "\n";
  WriteWholeFile(dir + "/sums", sums);
  int ended = 0, worked = 0;
  for (std::size_t kib : {12000, 20000, 30000, 40000, 60000, 200000}) {
    SCOPED_TRACE(kib);
    Result r = RunLimited(dir, kib, {TOLVANE_PATH, "-c", "--quiet", "sums"}, "/dev/null");
    ASSERT_FALSE(r.timedOut);
    std::string err = ReadWholeFile(r.errPath);
    if (r.status == 255) {
      EXPECT_EQ(err, "Not enough memory.\n");
      ++ended;
    } else {
      EXPECT_EQ(r.status, 1);  // every listed file is missing
      EXPECT_NE(err.find("WARNING: 300000 of 300000 listed files could not be opened"), std::string::npos);
      ++worked;
    }
  }
  // The limits span both outcomes, so both paths were taken.
  EXPECT_GT(ended, 0);
  EXPECT_GT(worked, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
