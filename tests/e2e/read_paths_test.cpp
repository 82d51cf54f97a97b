// Data reaching the reader by every path: tmpfs, a procfs file that refuses
// both cache-dropping reads and direct I/O, and a pipe. Each digest is compared
// with what sha1sum says of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness.h"
#include "support/process.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

std::string Sha1sumOf(const std::string& path) {
  test_support::ChildSetup setup;
  setup.in = ::open(path.c_str(), O_RDONLY);
  std::string out = test_support::OutputOf({"sha1sum"}, setup);
  ::close(setup.in);
  return out.size() >= 40 ? out.substr(0, 40) : "sha1sum failed";
}

std::string DigestLineFor(const std::string& hex, const std::string& name) {
  return hex + " *" + name + "\n";
}

class ReadPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "Linux file systems only";
  }
};

TEST_F(ReadPaths, TmpfsAndProcfsFilesHashLikeAnyOther) {
  std::string dir = "/dev/shm";
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) GTEST_SKIP() << "no /dev/shm";
  std::string tmpfsFile = dir + "/read-paths-" + std::to_string(::getpid());
  // Large enough that, once tmpfs has refused cache-dropping reads, direct
  // reads bring in the second reader.
  WriteFile(tmpfsFile, Pattern(9 * 1024 * 1024 + 3));
  Invocation inv;
  inv.args = {tmpfsFile, "/proc/version"};
  Outcome got = e2e::Run(inv);
  std::string expected = DigestLineFor(Sha1sumOf(tmpfsFile), tmpfsFile) +
                         Sha1sumOf("/proc/version") + " */proc/version\n";
  ::unlink(tmpfsFile.c_str());
  EXPECT_EQ(got.out, expected);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
}

TEST_F(ReadPaths, APipeIsReadToItsEndAcrossShortReads) {
  std::string dir = ScratchDirectory();
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string content = Pattern(3 * 1024 * 1024 + 5);
  WriteFile(dir + "/copy", content);
  // Written in uneven pieces with pauses, so reads come back short mid-file.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    for (std::size_t at = 0; at < content.size(); at += 100000) {
      out.write(content.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(100000, content.size() - at)));
      out.flush();
      if (at % 1000000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Invocation inv;
  inv.args = {fifo};
  Outcome got = e2e::Run(inv);
  writer.join();
  EXPECT_EQ(got.out, DigestLineFor(Sha1sumOf(dir + "/copy"), fifo));
  EXPECT_EQ(got.status, 0);
}

// A terminal shows text: UTF-8 and no byte-order mark, with a name's bytes
// given back as the file system holds them, a byte that is not UTF-8 escaped,
// and a character beyond U+FFFF (whose second unit lies in U+DC00-U+DCFF) as itself.
TEST_F(ReadPaths, ATerminalGetsUtf8WithoutAMark) {
  Invocation inv;
  inv.args = {"n\xFF\xC3\xA9", "\xF0\x9F\x92\xBE" "disk", "missing"};
  inv.files = {{"n\xFF\xC3\xA9", "abc"}, {"\xF0\x9F\x92\xBE" "disk", "abc"}};
  Outcome shown = RunOnTerminal(inv);
  // The terminal turns each LF into CR LF on its own.
  for (const std::string& line : {"a9993e364706816aba3e25717850c26c9cd0d89d *n\\xff\xC3\xA9\r\n"s,
                                   "a9993e364706816aba3e25717850c26c9cd0d89d *\xF0\x9F\x92\xBE" "disk\r\n"s,
                                   "tolvane: missing: No such file or directory\r\n"s}) {
    EXPECT_NE(shown.terminal.find(line), std::string::npos) << line << " in " << shown.terminal;
  }
  EXPECT_EQ(shown.terminal.find("\xEF\xBB\xBF"), std::string::npos);
  EXPECT_EQ(shown.status, 1);  // "missing" fails to open
}

// A terminal shows names, never obeys them; redirected output keeps every byte.
TEST_F(ReadPaths, ATerminalShowsControlCharactersEscaped) {
  const std::string h = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const std::string esc = "ev\x1B[8m", bell = "bell\x07", odd = "t\ta\x7F\\x";
  Invocation inv;
  inv.args = {"-c", "S"};
  inv.files = {{esc, "abc"}, {bell, "changed"}, {odd, "abc"},
               {"S", Utf16(h + " *" + esc + "\n" + h + " *" + bell + "\n" + h + " *" + odd + "\n" +
                           "\x1B]0;title\x07\n")}};
  Outcome shown = RunOnTerminal(inv);
  EXPECT_EQ(shown.status, 1);
  // The terminal turns each LF into CR LF on its own; FAILED stays visible.
  for (const std::string& line : {"tolvane: unknown format line in S: \\x1b]0;title\\x07\r\n"s,
                                   "ev\\x1b[8m: OK\r\n"s, "bell\\x07: FAILED\r\n"s,
                                   "t\\x09a\\x7f\\\\x: OK\r\n"s}) {
    EXPECT_NE(shown.terminal.find(line), std::string::npos) << line << " in " << shown.terminal;
  }
  EXPECT_EQ(shown.terminal.find('\x1B'), std::string::npos);
  EXPECT_EQ(shown.terminal.find('\x07'), std::string::npos);
  // Redirected, the same names come out exactly.
  Outcome redirected = RunOnTerminal(inv, true);
  EXPECT_NE(redirected.out.find(esc + ": OK\n"), std::string::npos);
  EXPECT_NE(redirected.out.find(bell + ": FAILED\n"), std::string::npos);
}

// Runs tolvane -c - with `input` on a pipe and standard output and error on one
// other pipe (2>&1), both ends of the program's non-blocking when `nonBlocking`
// is set; the input is fed and the output drained in small pieces, slowly.
struct PipedRun {
  std::string output;
  int status = -1;
};
PipedRun RunPiped(const std::string& dir, const std::string& input, bool nonBlocking) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  if (nonBlocking) {
    // The flag belongs to the open pipe, so the program's ends get it too.
    ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
  }
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.in = in[0];
  setup.out = out[1];
  setup.err = out[1];
  pid_t child = test_support::StartChild({TOLVANE_PATH, "-c"}, setup);
  ::close(in[0]);
  ::close(out[1]);
  std::thread feeder([&] {
    for (std::size_t at = 0; at < input.size(); at += 1000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ssize_t put = ::write(in[1], input.data() + at, std::min<std::size_t>(1000, input.size() - at));
      if (put <= 0) break;
      at -= 1000 - static_cast<std::size_t>(put);
    }
    ::close(in[1]);
  });
  PipedRun run;
  char buffer[512];
  // Drained until the program's end closes, a minute at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() > until) break;
      continue;
    }
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
  feeder.join();
  ::close(out[0]);
  run.status = end.status;
  return run;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A parent may hand down non-blocking pipes: "no data yet" and "full" are
// waited out, never taken as the end or as an error.
TEST_F(ReadPaths, NonBlockingStandardStreamsGiveTheBytesOfBlockingOnes) {
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  std::string sums;
  for (int i = 0; i < 3000; ++i) {
    sums += "a9993e364706816aba3e25717850c26c9cd0d89d *abc\n";
    if (i % 3 == 0) sums += "bad line\n";  // rejected lines keep standard error busy too
  }
  std::string input = Utf16(sums);
  PipedRun blocking = RunPiped(dir, input, false);
  PipedRun nonBlocking = RunPiped(dir, input, true);
  EXPECT_EQ(blocking.status, 0);
  EXPECT_EQ(nonBlocking.status, 0);
  // Both streams hold every line.
  EXPECT_EQ(blocking.output.size(), 3000 * std::string("abc: OK\n").size() +
                                        1000 * std::string("tolvane: unknown format line in stdin: bad line\n").size());
  // Verdicts and intake's messages share the pipe and may interleave
  // differently from run to run: the same lines, whole, in any order.
  EXPECT_TRUE(SortedLines(nonBlocking.output) == SortedLines(blocking.output));
}

// "No data yet" from a non-blocking input is waited on, not asked again at
// once: a second's pause in the input costs next to no processor time,
// whether the input is data to hash or a name list or checksum file read as
// it comes.
TEST_F(ReadPaths, APauseInANonBlockingInputIsWaitedOn) {
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const struct {
    std::vector<std::string> args;
    std::string before, after, out;
  } cases[] = {
      {{"-"}, "ab", "c", abc + " *-\n"},
      {{"-l", "-"}, "", "abc\n", abc + " *abc\n"},
      {{"-c", "-"}, "", abc + "  abc\n", "abc: OK\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    std::thread feeder([&] {
      EXPECT_EQ(::write(in[1], c.before.data(), c.before.size()), static_cast<ssize_t>(c.before.size()));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_EQ(::write(in[1], c.after.data(), c.after.size()), static_cast<ssize_t>(c.after.size()));
      ::close(in[1]);
    });
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.in = in[0];
    std::vector<std::string> argv = {TOLVANE_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test_support::ChildEnd end;
    std::string out = test_support::OutputOf(argv, setup, &end);
    feeder.join();
    ::close(in[0]);
    ASSERT_FALSE(end.timedOut) << "a time-out means the run hung";
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(end.status, 0);
    // A read asked again at once costs most of the second.
    EXPECT_LT(end.cpu, std::chrono::milliseconds(300));
  }
}

// A GNU-style UTF-8 checksum file fed to standard input in small, slow pieces:
// the encoding is decided on the first 64 KiB, or all of it when shorter.
TEST_F(ReadPaths, AUtf8ChecksumFileFedSlowlyOnStandardInput) {
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  std::string sums, ok;
  for (int i = 0; i < 2000; ++i) {
    sums += "a9993e364706816aba3e25717850c26c9cd0d89d  abc\n";
    ok += "abc: OK\n";
  }
  PipedRun run = RunPiped(dir, sums, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.output == ok);
}

}  // namespace
