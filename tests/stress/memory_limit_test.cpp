// The programs under an address-space limit (ulimit -v): a run that does not
// fit ends with "Not enough memory." and status -1 (255), never with an
// exception escaping (134) or a signal; input that fits its line limits never
// needs memory in proportion to a line's length.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "runner.h"
#include "support/process.h"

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

// A check of 3,000,000 lines from a pipe, under a 100 MiB address-space
// limit: the lines are checked as they come, and what the run holds is
// bounded by the work in flight, not by the input: its peak resident size is
// that of 300,000 lines, give or take the pool's blocks that a second lane
// touches or not.
TEST(MemoryLimit, AChecksumStreamIsCheckedInBoundedMemory) {
  std::string dir = MakeScratch();
  // A run that ends early leaves the feeder writing into a pipe nobody reads.
  ::signal(SIGPIPE, SIG_IGN);
  auto peakOf = [&](int lines) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) std::abort();
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.in = in[0];
    setup.err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = test_support::StartChild(
        {"/bin/sh", "-c", "ulimit -v 102400 && exec \"$@\"", "sh", TOLVANE_PATH, "-c", "--quiet"}, setup);
    ::close(in[0]);
    ::close(setup.err);
    std::thread feeder([fd = in[1], lines] {
      std::string block;
      for (int i = 0; i < 10000; ++i) block += "da39a3ee5e6b4b0d3255bfef95601890afd80709  /dev/null\n";
      for (int sent = 0; sent < lines; sent += 10000) {
        for (std::size_t at = 0; at < block.size();) {
          ssize_t put = ::write(fd, block.data() + at, block.size() - at);
          if (put <= 0) break;
          at += static_cast<std::size_t>(put);
        }
      }
      ::close(fd);
    });
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(600));
    feeder.join();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.status, 0) << ReadWholeFile(dir + "/err");
    return end.peakKib;
  };
  const long small = peakOf(300000), large = peakOf(3000000);
  std::cout << "peak resident size: 300,000 lines " << small << " KiB, 3,000,000 lines " << large << " KiB\n";
  // Not more than a few blocks of the pool apart: whether a second lane ran
  // (and touched blocks of its own) depends on the machine's load. Holding
  // every line would take some 60 MB more.
  EXPECT_LE(large, small + 4096);
  std::filesystem::remove_all(dir);
}

// Two million names, or checksum lines, of an empty file on a pipe while
// standard output is not read for a while (a reader that pauses): intake
// stops a bound of jobs ahead of what is written out, so the run's peak
// resident size is that of the work in flight (some 6 MB), not of the input:
// holding the jobs and results read in the pause takes over 100 MB.
TEST(MemoryLimit, AStreamBehindAPausedOutputIsHeldInBoundedMemory) {
  constexpr int kLines = 2000000, kBlockLines = 10000;
  constexpr long kBoundKib = 32 * 1024;
  const std::string empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  std::string dir = MakeScratch();
  WriteWholeFile(dir + "/e", "");
  // A run that ends early leaves the feeder writing into a pipe nobody reads.
  ::signal(SIGPIPE, SIG_IGN);
  const struct {
    std::string action, line, verdict;
  } cases[] = {
      {"-l", "e\n", empty + " *e\n"},
      {"-c", empty + "  e\n", "e: OK\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.in = in[0];
    setup.out = out[1];
    setup.err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = test_support::StartChild({TOLVANE_PATH, c.action, "-"}, setup);
    for (int fd : {in[0], out[1], setup.err}) ::close(fd);
    std::atomic<int> fed{0};  // blocks written: the program has taken all but a pipe's worth
    std::thread feeder([&, fd = in[1]] {
      std::string block;
      for (int i = 0; i < kBlockLines; ++i) block += c.line;
      for (int sent = 0; sent < kLines; sent += kBlockLines) {
        for (std::size_t at = 0; at < block.size();) {
          ssize_t put = ::write(fd, block.data() + at, block.size() - at);
          if (put <= 0) return (void)::close(fd);
          at += static_cast<std::size_t>(put);
        }
        ++fed;
      }
      ::close(fd);
    });
    // Standard output is left unread until the program has taken nothing of
    // the input for a second: it waits for room, or has it all.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto lastMove = std::chrono::steady_clock::now();
    for (int seen = -1; std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fed != seen) {
        seen = fed;
        lastMove = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastMove > std::chrono::seconds(1)) {
        break;
      }
    }
    // Every line must come out, each the same; drained until the program's
    // end closes the pipe, two minutes at most.
    int lines = 0, wrong = 0;
    std::string pending;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) == 0) continue;
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = 0;
      for (std::size_t lf; (lf = pending.find('\n', at)) != std::string::npos; at = lf + 1) {
        ++lines;
        if (pending.compare(at, lf + 1 - at, c.verdict) != 0) ++wrong;
      }
      pending.erase(0, at);
    }
    ::close(out[0]);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    feeder.join();
    std::cout << c.action << " -: peak resident size " << end.peakKib << " KiB\n";
    ASSERT_FALSE(end.timedOut) << "a time-out means the run hung";
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(ReadWholeFile(dir + "/err"), "");
    EXPECT_EQ(lines, kLines);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pending, "");
    EXPECT_LT(end.peakKib, kBoundKib) << "intake ran ahead of the paused output";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
