// What the output streams keep when a run is interrupted, and when both go
// to one file: every finished line, whole, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "harness.h"
#include "support/bytes.h"
#include "support/process.h"

using namespace e2e;

namespace {

const std::string kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

// Starts tolvane on `args` in a fresh directory that holds "a" ("abc") and
// the FIFOs `fifos`, its standard output and error to "out" and "err" there,
// the signals `ignored` ignored from its start.
pid_t StartBeforeAFifo(const std::vector<std::string>& args, std::string* dir,
                       const std::vector<std::string>& fifos = {"fifo"}, const std::vector<int>& ignored = {}) {
  *dir = ScratchDirectory();
  WriteFile(*dir + "/a", "abc");
  for (const std::string& fifo : fifos) {
    if (::mkfifo((*dir + "/" + fifo).c_str(), 0600) != 0) return -1;
  }
  test_support::ChildSetup setup;
  setup.directory = *dir;
  setup.ignored = ignored;
  setup.out = ::open((*dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  setup.err = ::open((*dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {TOLVANE_PATH};
  words.insert(words.end(), args.begin(), args.end());
  pid_t child = test_support::StartChild(words, setup);
  ::close(setup.out);
  ::close(setup.err);
  return child;
}

// The writing end of a FIFO, opened once the run has come to it and opened it
// for reading (up to 10 s); -1 if it never does.
int WriterOnceOpened(const std::string& fifo) {
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 2000; ++tries) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return writer;
}

// SIGINT or SIGTERM while the run waits on a FIFO that nobody writes, after a
// file whose line is finished: that line is in the output file, whole, and
// the run ends by the signal, as its parent would see it.
TEST(Interrupts, KeepEveryFinishedLineAndEndByTheSignal) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::string dir;
    pid_t child = StartBeforeAFifo({"a", "missing", "fifo"}, &dir);
    ASSERT_GT(child, 0);
    // The FIFO opens for writing once the run has come to it, "a" and
    // "missing" done; the open end, never written, keeps it waiting there.
    int writer = WriterOnceOpened(dir + "/fifo");
    ASSERT_GE(writer, 0) << "the run never came to the FIFO";
    // Time for the line of "a" to be written into the held output, well
    // under the second after which it would go out anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, signal);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    ::close(writer);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, signal);
    EXPECT_EQ(test_support::ReadWholeFile(dir + "/out"), kAbcSha1 + " *a\n");
    EXPECT_EQ(test_support::ReadWholeFile(dir + "/err"), "tolvane: missing: No such file or directory\n");
  }
}

// A run of one file starts no thread for the signals: while it reads its
// FIFO, each still ends it at once, by the signal. What it wrote before
// (-wbom's marks) is out already: without that thread nothing is held.
TEST(Interrupts, ARunOfOneFileEndsByTheSignal) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  for (bool marks : {false, true})
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(std::to_string(signal) + (marks ? ", -wbom" : ""));
    std::string dir;
    pid_t child = StartBeforeAFifo(marks ? std::vector<std::string>{"-wbom", "fifo"} : std::vector<std::string>{"fifo"},
                                   &dir);
    ASSERT_GT(child, 0);
    int writer = WriterOnceOpened(dir + "/fifo");
    ASSERT_GE(writer, 0) << "the run never came to the FIFO";
    EXPECT_EQ(::write(writer, "ab", 2), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child, signal);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    ::close(writer);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, signal);
    const std::string mark = marks ? "\xEF\xBB\xBF" : "";
    EXPECT_EQ(test_support::ReadWholeFile(dir + "/out"), mark);
    EXPECT_EQ(test_support::ReadWholeFile(dir + "/err"), mark);
  }
}

// The same signals while standard output is a pipe that nobody drains, the
// run stuck writing into it: each still ends the run, within 2 s, by the
// signal. What the pipe did not take is lost; nothing else can be promised.
TEST(Interrupts, EndTheRunWhileTheOutputIsFull) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/a", "abc");
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "a\n";  // about 1 MB of lines
  WriteFile(dir + "/L", list);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.out = pipe[1];
    pid_t child = test_support::StartChild({TOLVANE_PATH, "-l", "L"}, setup);
    ::close(pipe[1]);
    ASSERT_GT(child, 0);
    // Full once what it holds stops growing; then a few ticks of the timed
    // write-out, which must not take the stream the run is stuck on.
    int held = -1;
    for (int tries = 0; tries < 100; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      int now = 0;
      ::ioctl(pipe[0], FIONREAD, &now);
      if (now == held && now > 0) break;
      held = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(test_support::EndedChild(child)) << "the run ended before the pipe filled";
    const auto sent = std::chrono::steady_clock::now();
    ::kill(child, signal);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    const auto took = std::chrono::steady_clock::now() - sent;
    ::close(pipe[0]);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, signal);
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

// Standard output a pipe already full when the run starts, nobody reading it:
// the line of "a" is held with no writer on the stream, so it is the timed
// write-out that finds no room. It must pass that stream by, not wait on it:
// standard error's held message still goes out at its tick, and SIGTERM
// still ends the run, by the signal. The pipe keeps only what it held.
TEST(Interrupts, TheTimedWriteOutPassesOverAFullOutput) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/a", "abc");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  // Full to the last byte, then blocking again, as the run would be handed it.
  ASSERT_EQ(::fcntl(pipe[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  for (std::size_t step : {std::size_t{4096}, std::size_t{1}}) {
    const std::string bytes(step, 'x');
    while (::write(pipe[1], bytes.data(), step) == static_cast<ssize_t>(step)) filled += step;
  }
  ASSERT_EQ(::fcntl(pipe[1], F_SETFL, 0), 0);
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.out = pipe[1];
  setup.err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t child = test_support::StartChild({TOLVANE_PATH, "a", "missing", "fifo"}, setup);
  ::close(pipe[1]);
  ::close(setup.err);
  ASSERT_GT(child, 0);
  int writer = WriterOnceOpened(dir + "/fifo");
  if (writer < 0) {
    test_support::KillChild(child);
    FAIL() << "the run never came to the FIFO";
  }
  // Standard error's message was held after the line of "a": the tick that
  // writes it out has passed standard output by first.
  const std::string message = "tolvane: missing: No such file or directory\n";
  std::string err;
  for (int waited = 0; waited < 200 && err != message; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    err = test_support::ReadWholeFile(dir + "/err");
  }
  EXPECT_EQ(err, message) << "held past its second: the timed write-out is stuck on the full standard output";
  ::kill(child, SIGTERM);
  test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
  ::close(writer);
  EXPECT_FALSE(end.timedOut) << "a time-out means SIGTERM was never taken: its thread is stuck writing";
  EXPECT_EQ(end.signal, SIGTERM);
  std::string drained;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) drained.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  EXPECT_EQ(drained, std::string(filled, 'x'));
}

// A signal ignored when the run started (nohup, a script's background job)
// stays ignored: sent while the run waits on a FIFO, it changes nothing; in
// a run of one file too, which starts no thread for the signals.
TEST(Interrupts, ASignalIgnoredAtStartStaysIgnored) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  for (bool oneFile : {false, true})
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(std::to_string(signal) + (oneFile ? ", one file" : ""));
    std::string dir;
    pid_t child = StartBeforeAFifo(oneFile ? std::vector<std::string>{"fifo"} : std::vector<std::string>{"a", "fifo"},
                                   &dir, {"fifo"}, {signal});
    ASSERT_GT(child, 0);
    int writer = WriterOnceOpened(dir + "/fifo");
    if (writer < 0) {
      test_support::KillChild(child);
      FAIL() << "the run never came to the FIFO";
    }
    ::kill(child, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Written only to a run still there: a FIFO without its reader would
    // send this test SIGPIPE.
    std::optional<test_support::ChildEnd> early = test_support::EndedChild(child);
    if (!early) {
      EXPECT_EQ(::write(writer, "abc", 3), 3);
    }
    ::close(writer);
    test_support::ChildEnd end = early ? *early : test_support::WaitChild(child, std::chrono::seconds(10));
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(test_support::ReadWholeFile(dir + "/out"), (oneFile ? "" : kAbcSha1 + " *a\n") + kAbcSha1 + " *fifo\n");
  }
}

// A long run into a log shows its lines as files finish, not at the end, on
// both streams.
TEST(Interrupts, HeldLinesGoOutWithinASecond) {
  if (UnderWine()) GTEST_SKIP() << "a FIFO";
  std::string dir;
  pid_t child = StartBeforeAFifo({"a", "missing", "fifo"}, &dir);
  ASSERT_GT(child, 0);
  std::string out, err;
  for (int waited = 0; waited < 40 && (out.empty() || err.empty()); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    out = test_support::ReadWholeFile(dir + "/out");
    err = test_support::ReadWholeFile(dir + "/err");
  }
  test_support::KillChild(child);
  EXPECT_EQ(out, kAbcSha1 + " *a\n");
  EXPECT_EQ(err, "tolvane: missing: No such file or directory\n");
}

// The hold counts from the oldest line held: a line every half second does
// not keep the first ones back for as long as lines keep coming.
TEST(Interrupts, LinesThatKeepComingDoNotPutOffTheFirst) {
  if (UnderWine()) GTEST_SKIP() << "FIFOs";
  const std::vector<std::string> fifos = {"f1", "f2", "f3", "f4", "f5", "f6"};
  std::vector<std::string> args = {"a"};
  args.insert(args.end(), fifos.begin(), fifos.end());
  std::string dir;
  pid_t child = StartBeforeAFifo(args, &dir, fifos);
  ASSERT_GT(child, 0);
  std::string expected = kAbcSha1 + " *a\n", seen;
  for (const std::string& fifo : fifos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int writer = WriterOnceOpened(dir + "/" + fifo);
    if (writer < 0) {
      test_support::KillChild(child);
      FAIL() << "the run never came to " << fifo;
    }
    // Before the last line: 2.5 s after the first, the lines have kept coming.
    if (fifo == fifos.back()) seen = test_support::ReadWholeFile(dir + "/out");
    EXPECT_EQ(::write(writer, "abc", 3), 3);
    ::close(writer);
    expected += kAbcSha1 + " *" + fifo + "\n";
  }
  test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(seen.rfind(kAbcSha1 + " *a\n", 0), 0u) << "held: " << seen;
  EXPECT_EQ(test_support::ReadWholeFile(dir + "/out"), expected);
}

// A check and a list fed through a pipe whose writer pauses after the first
// line: that line's result arrives while the input is still open; the rest
// follows once it is written, and the run ends as it would have.
TEST(Streaming, TheFirstResultComesBeforeTheInputEnds) {
  if (UnderWine()) GTEST_SKIP() << "Linux pipes";
  struct Case {
    std::string action, first, second, firstResult, all;
  };
  const std::string b = "b", missing = "da39a3ee5e6b4b0d3255bfef95601890afd80709  b\n";
  const std::vector<Case> cases = {
      {"-c", kAbcSha1 + "  a\n", missing, "a: OK\n", "a: OK\nb: FAILED\n"},
      {"-l", "a\n", "b\n", kAbcSha1 + " *a\n", kAbcSha1 + " *a\n" + kAbcSha1 + " *b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::string dir = ScratchDirectory();
    WriteFile(dir + "/a", "abc");
    WriteFile(dir + "/b", "abc");
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.in = in[0];
    setup.out = out[1];
    pid_t child = test_support::StartChild({TOLVANE_PATH, c.action}, setup);
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::write(in[1], c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
    // The input stays open: its first result must come all the same.
    std::string got;
    for (int waited = 0; waited < 100 && got.size() < c.firstResult.size(); ++waited) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, c.firstResult);
    EXPECT_FALSE(test_support::EndedChild(child)) << "the run ended with its input open";
    ASSERT_EQ(::write(in[1], c.second.data(), c.second.size()), static_cast<ssize_t>(c.second.size()));
    ::close(in[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    EXPECT_EQ(got, c.all);
    EXPECT_EQ(end.status, c.action == "-c" ? 1 : 0);
  }
}

// Input that never ends, as from `yes`: verdicts come as it goes, and a
// signal ends the run by the signal with every finished line kept, whole.
TEST(Streaming, EndlessInputGivesVerdictsAndEndsBySignal) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::string dir = ScratchDirectory();
    WriteFile(dir + "/a", "abc");
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.in = in[0];
    setup.out = ::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = test_support::StartChild({TOLVANE_PATH, "-c"}, setup);
    ::close(in[0]);
    ::close(setup.out);
    ASSERT_GT(child, 0);
    // Lines go in until the run is gone (EPIPE, the test's SIGPIPE ignored).
    std::thread feeder([fd = in[1]] {
      ::signal(SIGPIPE, SIG_IGN);
      std::string lines;
      for (int i = 0; i < 1000; ++i) lines += kAbcSha1 + "  a\n";
      while (::write(fd, lines.data(), lines.size()) > 0) {
      }
      ::close(fd);
    });
    std::string out;
    for (int waited = 0; waited < 100 && out.size() < 100000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      out = test_support::ReadWholeFile(dir + "/out");
    }
    EXPECT_FALSE(test_support::EndedChild(child));
    ::kill(child, signal);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    feeder.join();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, signal);
    out = test_support::ReadWholeFile(dir + "/out");
    const std::string ok = "a: OK\n";
    EXPECT_GE(out.size(), 100000u);
    EXPECT_EQ(out.size() % ok.size(), 0u);
    bool whole = true;
    for (std::size_t at = 0; at + ok.size() <= out.size(); at += ok.size()) whole &= out.compare(at, ok.size(), ok) == 0;
    EXPECT_TRUE(whole);
  }
}

// A reader that takes one line and goes, as `| head -1` does, ends the run
// at its next write: by SIGPIPE, or with SIGPIPE ignored from the start as a
// write error; after endless intake, in a walk of a large tree and in a check,
// whose output each fills the pipe many times over.
TEST(Streaming, AReaderThatGoesAwayEndsTheRun) {
  if (UnderWine()) GTEST_SKIP() << "Linux signals";
  const std::string empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/a", "abc");
  std::string sums;
  for (int i = 0; i < 50000; ++i) sums += kAbcSha1 + "  a\n";
  WriteFile(dir + "/S", sums);
  for (int i = 0; i < 4000; ++i) WriteFile(dir + "/tree/" + std::to_string(i % 40) + "/" + std::to_string(i), "");
  const struct {
    std::string shape;
    std::vector<std::string> args;
    bool endless;       // standard input: "/dev/null" lines until the run is gone
    std::string first;  // how the line the reader took begins
  } shapes[] = {
      {"endless -l intake", {"-l"}, true, empty + " */dev/null"},
      {"-r of a large tree", {"-r", "tree"}, false, empty + " *tree/"},
      {"a check", {"-c", "S"}, false, "a: OK"},
  };
  // The feeder's writes once the run is gone fail rather than end this test.
  ::signal(SIGPIPE, SIG_IGN);
  for (const auto& s : shapes)
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(s.shape + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE at its default"));
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.in = in[0];
    setup.out = out[1];
    setup.err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (ignored) setup.ignored = {SIGPIPE};
    std::vector<std::string> words = {TOLVANE_PATH};
    words.insert(words.end(), s.args.begin(), s.args.end());
    pid_t child = test_support::StartChild(words, setup);
    ::close(in[0]);
    ::close(out[1]);
    ::close(setup.err);
    ASSERT_GT(child, 0);
    std::thread feeder([fd = in[1], endless = s.endless] {
      std::string lines;
      for (int i = 0; i < 1000; ++i) lines += "/dev/null\n";
      while (endless && ::write(fd, lines.data(), lines.size()) > 0) {
      }
      ::close(fd);
    });
    // One line, a byte at a time so that nothing after it is taken; then the reader goes.
    std::string first;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(out[0]);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(30));
    feeder.join();
    EXPECT_FALSE(end.timedOut) << "a time-out means the run went on after its reader had gone";
    EXPECT_EQ(first.rfind(s.first, 0), 0u) << first;
    if (ignored) {
      EXPECT_EQ(end.signal, 0);
      EXPECT_EQ(end.status, 255);
      EXPECT_EQ(test_support::ReadWholeFile(dir + "/err"), "tolvane: write error\n");
    } else {
      EXPECT_EQ(end.signal, SIGPIPE);
      EXPECT_EQ(test_support::ReadWholeFile(dir + "/err"), "");
    }
  }
}

// Standard output and error on one file (> log 2>&1): 600 lines and 300
// messages, each whole, in the order written, one byte-order mark at most.
TEST(SharedLog, EveryLineWholeAndOneMark) {
  Invocation inv;
  inv.args = {"-wbom", "-l", "L"};
  std::string list;
  for (int i = 0; i < 600; ++i) {
    list += "a\n";
    if (i % 2 == 0) list += "missing" + std::to_string(i) + "\n";
  }
  inv.files = {{"a", "abc"}, {"L", list}};
  inv.err = Sink::SameAsOutput;
  Outcome got = e2e::Run(inv);
  EXPECT_EQ(got.status, 1);
  std::string text = got.out;
  if (UnderWine()) {
    // UTF-16LE with CR LF: the same lines once decoded.
    std::u16string units = test_support::FromUtf16Bytes(text);
    text.clear();
    for (char16_t unit : units) {
      if (unit != u'\r') text += unit == 0xFEFF ? std::string("\xEF\xBB\xBF") : std::string(1, static_cast<char>(unit));
    }
  }
  const std::string mark = "\xEF\xBB\xBF";
  ASSERT_EQ(text.rfind(mark), 0u) << "one mark, at the start";
  text.erase(0, mark.size());
  std::size_t digests = 0, messages = 0;
  for (std::size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
    std::string line = text.substr(at, lf - at);
    if (line == kAbcSha1 + " *a") {
      ++digests;
    } else if (line.rfind("tolvane: missing", 0) == 0 && line.size() > 40 &&
               line.compare(line.size() - 27, 27, ": No such file or directory") == 0) {
      ++messages;
    } else {
      ADD_FAILURE() << "a broken line: " << line;
    }
  }
  EXPECT_EQ(digests, 600u);
  EXPECT_EQ(messages, 300u);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace

namespace {

// How far the run `child` has read the file at `path`: the offset of its
// descriptor of it, or -1 while it has none open.
long long ReadOffsetOf(pid_t child, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(child);
  for (int fd = 3; fd < 64; ++fd) {
    char target[4096];
    ssize_t n = ::readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
    const std::string info = test_support::ReadWholeFile(proc + "/fdinfo/" + std::to_string(fd));
    const std::size_t at = info.find("pos:");
    if (at != std::string::npos) return std::stoll(info.substr(at + 4));
  }
  return -1;
}

}  // namespace

// A list or checksum file far longer than the work in flight, while standard
// output is a pipe nobody reads: the run stops reading it a bounded window of
// jobs ahead of what is written out, whatever kind of input it is, so memory
// holds the work in flight and not the input. Read without the bound, the
// whole file is taken in (and held) while the output waits.
TEST(Streaming, IntakeStopsAWindowAheadOfAPausedOutput) {
  if (UnderWine()) GTEST_SKIP() << "Linux /proc";
  const std::string empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const struct {
    std::string action, line;
    int lines;
  } cases[] = {
      {"-l", "e\n", 500000},              // 1 MB of names
      {"-c", empty + "  e\n", 100000},    // 4.3 MB of checksum lines
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::string dir = ScratchDirectory();
    WriteFile(dir + "/e", "");
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += c.line;
    WriteFile(dir + "/input", text);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    test_support::ChildSetup setup;
    setup.directory = dir;
    setup.out = pipe[1];
    pid_t child = test_support::StartChild({TOLVANE_PATH, c.action, "input"}, setup);
    ::close(pipe[1]);
    ASSERT_GT(child, 0);
    // Settled once the offset has not moved for a second (it waits for room,
    // or has read it all), two minutes at most.
    long long offset = -1;
    auto lastMove = std::chrono::steady_clock::now();
    for (int looks = 0; looks < 2400; ++looks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const long long now = ReadOffsetOf(child, dir + "/input");
      if (now < 0 && offset > 0) {  // read to its end and closed
        offset = static_cast<long long>(text.size());
        break;
      }
      if (now != offset) {
        offset = now;
        lastMove = std::chrono::steady_clock::now();
      } else if (offset > 0 && std::chrono::steady_clock::now() - lastMove > std::chrono::seconds(1)) {
        break;
      }
    }
    const bool running = !test_support::EndedChild(child);
    test_support::KillChild(child);
    ::close(pipe[0]);
    EXPECT_TRUE(running) << "the run ended with its output unread";
    EXPECT_GT(offset, 0) << "the run never opened its input";
    EXPECT_LT(offset, static_cast<long long>(text.size()) / 2)
        << "read " << offset << " of " << text.size() << " bytes while nothing was written out";
  }
}
