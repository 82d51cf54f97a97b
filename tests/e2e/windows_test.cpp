// What only the Windows programs do, run under Wine: the console gets text
// without a byte-order mark, also through a handle open for writing only, and
// console input is read as typed; a data file held open for writing does not
// open, while name lists and checksum files do; device names and names that
// Win32 would trim are open failures; a pipe server's disconnect ends the input;
// names past MAX_PATH are hashed, listed and checked.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "harness.h"
#include "support/process.h"
#include "support/bytes.h"

using namespace e2e;

namespace {

const std::string kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

// Under Wine a pseudo-terminal is the Windows console. Each stream is tested
// by itself: with standard output redirected, only it gets the mark.
TEST(WindowsConsole, GetsNoByteOrderMark) {
  if (!UnderWine()) GTEST_SKIP() << "read_paths_test.cpp covers a Linux terminal";
  const std::string noSuch = "tolvane: nope: No such file or directory";
  const std::string line = kAbcSha1 + " *abc";
  for (bool outputToFile : {false, true}) {
    SCOPED_TRACE(outputToFile ? "standard output to a file" : "both streams on the console");
    Invocation inv;
    inv.args = {"nope", "abc"};
    inv.files = {{"abc", "abc"}};
    Outcome got = RunOnTerminal(inv, outputToFile);
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 1);  // "nope" fails to open
    EXPECT_EQ(got.terminal.find("\xFF\xFE"), std::string::npos) << "no byte-order mark";
    EXPECT_EQ(got.terminal.find('\0'), std::string::npos) << "no UTF-16";
    // Wine's console adds cursor escapes and CR CR LF around the text, and turns
    // a surrogate pair into two U+FFFD, so only ASCII text is looked for.
    EXPECT_NE(got.terminal.find(noSuch), std::string::npos) << got.terminal;
    if (outputToFile) {
      EXPECT_EQ(got.out, Wide(line + "\n"));
      EXPECT_EQ(got.terminal.find(line), std::string::npos) << got.terminal;
    } else {
      EXPECT_NE(got.terminal.find(line), std::string::npos) << got.terminal;
    }
  }
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Starts a helper program (its words, the runner first) in `dir`, with no
// standard input or output of its own.
pid_t StartHelper(const std::string& dir, std::vector<std::string> words) {
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.in = setup.out = ::open("/dev/null", O_RDWR);
  pid_t child = test_support::StartChild(words, setup);
  ::close(setup.in);
  return child;
}

// Starts the Windows helper that holds `name` open for writing in `dir`,
// sharing it with nobody when `exclusive`.
pid_t StartHolder(const std::string& dir, const std::string& name, bool exclusive = false) {
  std::vector<std::string> words = {Env("TOOL_RUNNER"), Env("HOLD_OPEN_PROGRAM"), name, "ready", "stop"};
  if (exclusive) words.push_back("exclusive");
  return StartHelper(dir, words);
}

TEST(WindowsShareModes, FileHeldOpenForWritingFailsToOpen) {
  if (!UnderWine()) GTEST_SKIP() << "Linux has no share modes";
  ASSERT_FALSE(Env("HOLD_OPEN_PROGRAM").empty()) << "set HOLD_OPEN_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/held", "abc");
  WriteFile(dir + "/free", "abc");
  WriteFile(dir + "/S", Utf16(kAbcSha1 + " *held\n" + kAbcSha1 + " *free\n"));

  pid_t holder = StartHolder(dir, "held");
  for (int waited = 0; !Exists(dir + "/ready") && waited < 3000; ++waited) {
    std::optional<test_support::ChildEnd> early = test_support::EndedChild(holder);
    ASSERT_FALSE(early.has_value()) << "the holder ended early, status " << early->status;
    ::usleep(10000);
  }
  ASSERT_TRUE(Exists(dir + "/ready")) << "the holder never held the file";

  Invocation compute;
  compute.args = {"held", "free"};
  compute.directory = dir;
  Outcome computed = e2e::Run(compute);
  Invocation check;
  check.args = {"-c", "S"};
  check.directory = dir;
  Outcome checked = e2e::Run(check);

  WriteFile(dir + "/stop", "");
  EXPECT_EQ(test_support::WaitChild(holder).status, 0);

  EXPECT_EQ(computed.out, Wide(kAbcSha1 + " *free\n"));
  EXPECT_EQ(computed.err, Wide("tolvane: held: The file is in use by another program\n"));
  EXPECT_EQ(computed.status, 1);
  EXPECT_EQ(checked.out, Wide("held: FAILED open\nfree: OK\n"));
  EXPECT_EQ(checked.err, Wide("tolvane: WARNING: 1 of 2 listed files could not be opened\n"));
  EXPECT_EQ(checked.status, 1);

  // Once the writer has gone, the same file opens.
  Outcome after = e2e::Run(compute);
  EXPECT_EQ(after.out, Wide(kAbcSha1 + " *held\n" + kAbcSha1 + " *free\n"));
  EXPECT_EQ(after.err, Wide(""));
}

// Name lists and checksum files keep nobody out, but a program that keeps
// everybody out of one keeps it from opening.
TEST(WindowsShareModes, AChecksumFileHeldWithoutSharingFailsToOpen) {
  if (!UnderWine()) GTEST_SKIP() << "Linux has no share modes";
  ASSERT_FALSE(Env("HOLD_OPEN_PROGRAM").empty()) << "set HOLD_OPEN_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/S", Utf16(kAbcSha1 + " *abc\n"));
  pid_t holder = StartHolder(dir, "S", true);
  for (int waited = 0; !Exists(dir + "/ready") && waited < 3000; ++waited) {
    std::optional<test_support::ChildEnd> early = test_support::EndedChild(holder);
    ASSERT_FALSE(early.has_value()) << "the holder ended early, status " << early->status;
    ::usleep(10000);
  }
  ASSERT_TRUE(Exists(dir + "/ready")) << "the holder never held the file";
  Invocation check;
  check.args = {"-c", "S"};
  check.directory = dir;
  Outcome checked = e2e::Run(check);
  WriteFile(dir + "/stop", "");
  EXPECT_EQ(test_support::WaitChild(holder).status, 0);
  EXPECT_EQ(checked.out, Wide(""));
  EXPECT_EQ(checked.err, Wide("tolvane: S: The file is in use by another program\n"));
  EXPECT_EQ(checked.status, 1);
}

const std::string kXyzSha1 = "66b27417d37e024c46526c2f6d358a754fc552f3";

std::string NoSuch(const std::string& name) { return "tolvane: " + name + ": No such file or directory\n"; }

// The name Wine gives a Linux path: drive Z: is the root.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// The words that run a Windows program under Wine.
std::vector<std::string> Windows(const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> words = {Env("TOOL_RUNNER"), program};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}
std::vector<std::string> Tolvane(std::vector<std::string> args) {
  return Windows(Env("TOLVANE_PROGRAM"), std::move(args));
}

double Now() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Where the standard streams of a timed run go.
enum class Console {
  None,   // input from the null device, output to files: no console at all
  Piped,  // input from a Linux pipe, output to files: no console either
  Input,  // input from a new pseudo-terminal, which Wine makes the console; output to files
  All,    // all three on the pseudo-terminal
};

struct Timed {
  std::string out, err;
  std::string terminal;  // what the pseudo-terminal received
  int status = -1;
  bool finished = false;  // false: still running at the time limit, and killed
};

// Runs `words` in `dir`, killed (with everything it started) after 30 s: a
// read that never ends fails its row instead of stalling the suite. With
// Console::Piped, `piped` (a pipe's worth at most) is the input.
Timed RunTimed(const std::string& dir, std::vector<std::string> words, Console console,
               const std::string& piped = "") {
  const double seconds = 30;
  const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
  int terminal = -1, other = -1;
  int pipeEnds[2] = {-1, -1};
  if (console == Console::Piped && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const bool onTerminal = console == Console::Input || console == Console::All;
  if (onTerminal && ::openpty(&terminal, &other, nullptr, nullptr, nullptr) != 0) return {};
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.terminal = other;
  setup.ownGroup = true;  // killed with everything it started
  if (console == Console::None) setup.in = ::open("/dev/null", O_RDONLY);
  if (console == Console::Piped) setup.in = pipeEnds[0];
  if (console != Console::All) {
    setup.out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    setup.err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t child = test_support::StartChild(words, setup);
  for (int fd : {setup.in, setup.out, setup.err, other}) {
    if (fd >= 0) ::close(fd);
  }
  if (console == Console::Piped) {
    if (::write(pipeEnds[1], piped.data(), piped.size()) != static_cast<ssize_t>(piped.size())) return {};
    ::close(pipeEnds[1]);
  }
  Timed timed;
  const double deadline = Now() + seconds;
  double ended = 0;  // when the child ended; Wine's console may write a moment longer
  test_support::ChildEnd end;
  for (;;) {
    if (terminal >= 0) {
      pollfd ready{terminal, POLLIN, 0};
      if (::poll(&ready, 1, 50) > 0) {
        char buffer[4096];
        ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
          timed.terminal.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          ::close(terminal);  // every writer has gone (EIO)
          terminal = -1;
        }
      }
    } else {
      ::usleep(20000);
    }
    if (ended == 0) {
      if (std::optional<test_support::ChildEnd> now = test_support::EndedChild(child)) {
        end = *now;
        ended = Now();
      }
    }
    if (ended != 0 && (terminal < 0 || Now() > ended + 3)) break;
    if (Now() > deadline) {
      if (ended == 0) test_support::KillChild(child);
      if (terminal >= 0) ::close(terminal);
      timed.err = test_support::ReadWholeFile(errPath);
      return timed;
    }
  }
  if (terminal >= 0) ::close(terminal);
  timed.finished = true;
  timed.status = end.status;
  if (console != Console::All) {
    timed.out = test_support::ReadWholeFile(outPath);
    timed.err = test_support::ReadWholeFile(errPath);
  }
  return timed;
}

void ExpectRun(const Timed& got, const std::string& out, const std::string& err, int status) {
  ASSERT_TRUE(got.finished) << "still running at the time limit";
  EXPECT_EQ(got.out, Wide(out));
  EXPECT_EQ(got.err, Wide(err));
  EXPECT_EQ(got.status, status);
}

// Device names are refused by name, before anything is opened: a port opened
// even briefly may block or change its settings. CONIN$ is no reserved name;
// it opens the console, and the test of the handle's type turns it back.
// Standard input is a console here, so that CON and CONIN$ would open one.
TEST(WindowsDeviceNames, AreOpenFailuresWithoutBeingOpened) {
  if (!UnderWine()) GTEST_SKIP() << "Linux has no device names";
  std::string dir = ScratchDirectory();
  // Linux holds files of these names, as a tree copied from it would.
  for (const char* name : {"abc", "aux.c", "con.h", "nul.txt"}) WriteFile(dir + "/" + name, "abc");
  WriteFile(dir + "/S", Utf16(kAbcSha1 + " *aux.c\n" + kAbcSha1 + " *con.h\n" + kAbcSha1 + " *nul.txt\n" +
                              kAbcSha1 + " *abc\n"));
  WriteFile(dir + "/L", Utf16("nul.txt\nCOM1\nabc\n"));

  std::string refused;
  for (const char* name : {"NUL", "nul.txt", "AUX", "Aux.c", "COM1", "lpt1", "CON", "CON .txt", "CONIN$"}) {
    refused += NoSuch(name);
  }
  {
    SCOPED_TRACE("data files");
    ExpectRun(RunTimed(dir,
                       Tolvane({"NUL", "nul.txt", "AUX", "Aux.c", "COM1", "lpt1", "CON", "CON .txt", "CONIN$", "abc"}),
                       Console::Input),
              kAbcSha1 + " *abc\n", refused, 1);
  }
  {
    SCOPED_TRACE("a checksum file made on Linux");
    ExpectRun(RunTimed(dir, Tolvane({"-c", "S"}), Console::Input),
              "aux.c: FAILED open\ncon.h: FAILED open\nnul.txt: FAILED open\nabc: OK\n",
              "tolvane: WARNING: 3 of 4 listed files could not be opened\n", 1);
  }
  {
    SCOPED_TRACE("a name list");
    ExpectRun(RunTimed(dir, Tolvane({"-l", "L"}), Console::Input), kAbcSha1 + " *abc\n",
              NoSuch("nul.txt") + NoSuch("COM1"), 1);
  }
  {
    SCOPED_TRACE("checksum files and name lists");
    ExpectRun(RunTimed(dir, Tolvane({"-c", "NUL", "AUX", "COM1", "CON", "nul.txt"}), Console::Input), "",
              NoSuch("NUL") + NoSuch("AUX") + NoSuch("COM1") + NoSuch("CON") + NoSuch("nul.txt"), 1);
    ExpectRun(RunTimed(dir, Tolvane({"-l", "aux.c", "CONIN$"}), Console::Input), "",
              NoSuch("aux.c") + NoSuch("CONIN$"), 1);
  }
}

// A port in any spelling the system resolves to it is refused before it is
// opened, and is no missing file to --ignore-missing; so is a name Win32 would
// trim. The ports here are links of the test's Wine prefix to a file, never
// real ports: a port that were opened would be hashed as that file.
TEST(WindowsDeviceNames, EverySpellingOfAPortIsRefused) {
  if (!UnderWine()) GTEST_SKIP() << "Linux has no device names";
  const std::string prefix = Env("WINEPREFIX");
  ASSERT_FALSE(prefix.empty()) << "set WINEPREFIX (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  WriteFile(dir + "/dot.", "abc");
  for (const char* port : {"com5", "com10", "lpt42"}) {
    const std::string link = prefix + "/dosdevices/" + port;
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink((dir + "/abc").c_str(), link.c_str()), 0) << link;
  }
  const std::vector<std::string> spellings = {"\\\\.\\COM5",  "\\\\.\\\\COM5",  "\\\\.\\.\\COM5", "//?/COM5",
                                              "//./com5",     "\\\\.\\COM10",   "\\\\?\\COM10",  "\\\\.\\LPT42",
                                              "\\\\.\\pipe\\..\\COM5"};
  std::vector<std::string> args = spellings;
  args.push_back("abc");
  std::string refused, listed, verdicts;
  for (const std::string& name : spellings) {
    refused += NoSuch(name);
    listed += kAbcSha1 + " *" + name + "\n";
    verdicts += name + ": FAILED open\n";
  }
  Timed computed = RunTimed(dir, Tolvane(args), Console::None);
  WriteFile(dir + "/S", Utf16(listed + kAbcSha1 + " *dot.\n" + kAbcSha1 + " *gone\n" + kAbcSha1 + " *abc\n"));
  Timed checked = RunTimed(dir, Tolvane({"-c", "--ignore-missing", "S"}), Console::None);
  for (const char* port : {"com5", "com10", "lpt42"}) ::unlink((prefix + "/dosdevices/" + port).c_str());
  ExpectRun(computed, kAbcSha1 + " *abc\n", refused, 1);
  ExpectRun(checked, verdicts + "dot.: FAILED open\nabc: OK\n",
            "tolvane: WARNING: " + std::to_string(spellings.size() + 1) + " of " +
                std::to_string(spellings.size() + 2) + " listed files could not be opened\n",
            1);
}

// Win32 trims a final dot or blank: "dot." would open "dot". The \\?\ form
// passes the name as it is, and reaches the file that Linux calls "dot.".
TEST(WindowsTrimmedNames, AreOpenFailures) {
  if (!UnderWine()) GTEST_SKIP() << "Linux names keep their dots and blanks";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/dot", "abc");
  WriteFile(dir + "/dot.", "xyz");
  WriteFile(dir + "/blank", "abc");
  WriteFile(dir + "/blank ", "xyz");
  WriteFile(dir + "/d/x", "abc");
  WriteFile(dir + "/S", Utf16(kAbcSha1 + " *dot.\n" + kXyzSha1 + " *d./x\n" + kAbcSha1 + " *dot\n"));
  const std::string verbatim = "\\\\?\\" + WindowsPath(dir) + "\\dot.";

  ExpectRun(RunTimed(dir, Tolvane({"dot.", "blank ", "d./x", "d /x", verbatim, "dot"}), Console::None),
            kXyzSha1 + " *" + verbatim + "\n" + kAbcSha1 + " *dot\n",
            NoSuch("dot.") + NoSuch("blank ") + NoSuch("d./x") + NoSuch("d /x"), 1);
  ExpectRun(RunTimed(dir, Tolvane({"-c", "S"}), Console::None), "dot.: FAILED open\nd./x: FAILED open\ndot: OK\n",
            "tolvane: WARNING: 2 of 3 listed files could not be opened\n", 1);
  ExpectRun(RunTimed(dir, Tolvane({"-c", "S."}), Console::None), "", NoSuch("S."), 1);
}

// Waits until `path` exists, as long as `helper` runs (at most 30 s).
::testing::AssertionResult AppearsWhileRunning(const std::string& path, pid_t helper) {
  for (int waited = 0; waited < 3000; ++waited) {
    if (Exists(path)) return ::testing::AssertionSuccess();
    if (std::optional<test_support::ChildEnd> end = test_support::EndedChild(helper)) {
      return ::testing::AssertionFailure() << "the helper ended early, status " << end->status;
    }
    ::usleep(10000);
  }
  return ::testing::AssertionFailure() << path << " never appeared";
}

::testing::AssertionResult EndsWell(pid_t helper) {
  test_support::ChildEnd end = test_support::WaitChild(helper);
  if (end.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the helper ended with " << end.status << ", signal " << end.signal;
}

// Name lists and checksum files let writers in: a log or list still being
// written can be read. Data files keep writers out (the test above).
TEST(WindowsShareModes, TextInputsOpenWhileHeldForWriting) {
  if (!UnderWine()) GTEST_SKIP() << "Linux has no share modes";
  ASSERT_FALSE(Env("HOLD_OPEN_PROGRAM").empty()) << "set HOLD_OPEN_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  WriteFile(dir + "/S", Utf16(kAbcSha1 + " *abc\n"));
  WriteFile(dir + "/L", Utf16("abc\n"));

  pid_t holdS = StartHolder(dir, "S");
  ASSERT_TRUE(AppearsWhileRunning(dir + "/ready", holdS));
  Timed checked = RunTimed(dir, Tolvane({"-c", "S"}), Console::None);
  WriteFile(dir + "/stop", "");
  EXPECT_TRUE(EndsWell(holdS));
  ExpectRun(checked, "abc: OK\n", "", 0);

  ::unlink((dir + "/ready").c_str());
  ::unlink((dir + "/stop").c_str());
  pid_t holdL = StartHolder(dir, "L");
  ASSERT_TRUE(AppearsWhileRunning(dir + "/ready", holdL));
  Timed listed = RunTimed(dir, Tolvane({"-l", "L"}), Console::None);
  WriteFile(dir + "/stop", "");
  EXPECT_TRUE(EndsWell(holdL));
  ExpectRun(listed, kAbcSha1 + " *abc\n", "", 0);
}

// Starts the pipe server helper on `pipe` with the bytes of `file` in `dir`.
pid_t StartPipeServer(const std::string& dir, const std::string& pipe, const std::string& file) {
  return StartHelper(dir, Windows(Env("PIPE_SERVER_PROGRAM"), {pipe, file, "ready"}));
}

// A server sends its bytes with an empty message among them, flushes and
// disconnects: every byte is read, the empty message ends nothing, and the
// disconnect is the end of the input, not a read error.
TEST(WindowsPipes, ServerThatFlushesAndDisconnects) {
  if (!UnderWine()) GTEST_SKIP() << "named pipes are Windows objects";
  ASSERT_FALSE(Env("PIPE_SERVER_PROGRAM").empty()) << "set PIPE_SERVER_PROGRAM (tools/test-windows.sh does)";
  const std::string p2M1 = test_support::KnownDigests().at("p2M+1").sha1;
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> args;  // the pipe's name is added last
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"a checksum file", Utf16Mark(kAbcSha1 + " *abc\n" + kXyzSha1 + " *abc\n"), {"-c"}, "abc: OK\nabc: FAILED\n",
       "tolvane: WARNING: 1 of 2 computed checksum did NOT match\n", 1},
      {"a name list", Utf16("abc\nabc\n"), {"-l"}, kAbcSha1 + " *abc\n" + kAbcSha1 + " *abc\n", "", 0},
      {"a data file past one block", Pattern(2 * 1024 * 1024 + 1), {}, "", "", 0},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = ScratchDirectory();
    WriteFile(dir + "/abc", "abc");
    WriteFile(dir + "/content", c.content);
    std::string pipe = "\\\\.\\pipe\\tolvane-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    pid_t server = StartPipeServer(dir, pipe, "content");
    ASSERT_TRUE(AppearsWhileRunning(dir + "/ready", server));
    std::vector<std::string> args = c.args;
    args.push_back(pipe);
    Timed got = RunTimed(dir, Tolvane(args), Console::None);
    EXPECT_TRUE(EndsWell(server));
    ExpectRun(got, c.args.empty() ? p2M1 + " *" + pipe + "\n" : c.out, c.err, c.status);
  }
}

// Wine hands a Linux pipe over as an object that calls itself a pipe but is
// none (as a socket is): its empty read is the end, not an empty message.
TEST(WindowsPipes, LinuxPipeOnStandardInput) {
  if (!UnderWine()) GTEST_SKIP() << "e2e_test.cpp covers piped input on Linux";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  ExpectRun(RunTimed(dir, Tolvane({"-l"}), Console::Piped, Utf16("abc\nabc\n")),
            kAbcSha1 + " *abc\n" + kAbcSha1 + " *abc\n", "", 0);
  ExpectRun(RunTimed(dir, Tolvane({"-c", "-"}), Console::Piped, Utf16(kAbcSha1 + " *abc\n")), "abc: OK\n", "", 0);
}

// A long run into a log shows its lines as files finish, not at the end: the
// line of "abc" reaches the file while the run still waits on a standard input
// that never ends. Of the 5 s allowed, Wine's start-up takes a part (a few
// tenths of a second here, more on a busy machine).
TEST(WindowsTimedWriteOut, HeldLinesGoOutWhileTheRunWaits) {
  if (!UnderWine()) GTEST_SKIP() << "streams_test.cpp covers Linux";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.ownGroup = true;
  setup.in = input[0];
  setup.out = ::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  setup.err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = test_support::StartChild(Tolvane({"abc", "-"}), setup);
  for (int fd : {setup.in, setup.out, setup.err}) ::close(fd);
  const std::string line = Wide(kAbcSha1 + " *abc\n");
  std::string seen;
  bool running = true;
  for (int waited = 0; waited < 50 && seen != line && running; ++waited) {
    ::usleep(100000);
    seen = test_support::ReadWholeFile(dir + "/out");
    running = !test_support::EndedChild(child).has_value();
  }
  if (running) test_support::KillChild(child);
  ::close(input[1]);
  EXPECT_TRUE(running) << "the run ended while its input was still open";
  EXPECT_EQ(seen, line);
}

// cmd's "> CON" hands the program a console handle open for writing only.
TEST(WindowsConsole, WriteOnlyHandleGetsText) {
  if (!UnderWine()) GTEST_SKIP() << "read_paths_test.cpp covers a Linux terminal";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  Timed got = RunTimed(
      dir, Windows("cmd", {"/c", WindowsPath(Env("TOLVANE_PROGRAM")) + " abc > CON"}), Console::All);
  ASSERT_TRUE(got.finished);
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.terminal.find(kAbcSha1 + " *abc"), std::string::npos) << got.terminal;
  EXPECT_EQ(got.terminal.find('\0'), std::string::npos) << "no UTF-16";
  EXPECT_EQ(got.terminal.find("\xFF\xFE"), std::string::npos) << "no byte-order mark";
}

// Typed names arrive as UTF-16, whatever the console's code page; Ctrl+Z ends
// the input, and nothing from it on is waited for or read, also by a second
// "-".
TEST(WindowsConsole, InputIsReadAsTypedUntilCtrlZ) {
  if (!UnderWine()) GTEST_SKIP() << "a Linux terminal gives bytes; read_paths_test.cpp covers it";
  ASSERT_FALSE(Env("CONSOLE_PROGRAM").empty()) << "set CONSOLE_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  WriteFile(dir + "/\xC3\xA9t\xC3\xA9.txt", "xyz");
  Timed got = RunTimed(dir,
                       Windows(Env("CONSOLE_PROGRAM"), {"abc#\xC3\xA9t\xC3\xA9.txt#^#never#",
                                                        WindowsPath(Env("TOLVANE_PROGRAM")), "-l", "-", "-"}),
                       Console::Input);
  ExpectRun(got, kAbcSha1 + " *abc\n" + kXyzSha1 + " *\xC3\xA9t\xC3\xA9.txt\n", "", 0);

  // "-" hashes what was typed before the Ctrl+Z, as the console gives it
  // (UTF-16LE), line break and all; a second "-" finds the input ended.
  const std::string typedAbc = "431de84b70daef7ae2c807485ea45ba25716ad2a";  // abc CR LF in UTF-16LE
  const std::string nothing = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  got = RunTimed(dir, Windows(Env("CONSOLE_PROGRAM"), {"abc#^#never#", WindowsPath(Env("TOLVANE_PROGRAM")), "-", "-"}),
                 Console::Input);
  ExpectRun(got, typedAbc + " *-\n" + nothing + " *-\n", "", 0);
}

// Git Bash and other MSYS2 or Cygwin programs hand standard input over as a
// pipe in non-blocking mode: "no data yet" is waited out, never taken for an
// error or the end, for a name list, a checksum file and "-" alike.
TEST(WindowsPipes, ANonBlockingStandardInputReadsLikeABlockingOne) {
  if (!UnderWine()) GTEST_SKIP() << "Windows pipes";
  ASSERT_FALSE(Env("NOWAIT_PIPE_PROGRAM").empty()) << "set NOWAIT_PIPE_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  std::string list, sums;
  for (int i = 0; i < 300; ++i) {
    list += "abc\n";
    sums += kAbcSha1 + " *abc\n";
  }
  WriteFile(dir + "/L", Utf16(list));
  WriteFile(dir + "/S", sums);
  const std::string program = WindowsPath(Env("TOLVANE_PROGRAM"));
  std::string listed, checked;
  for (int i = 0; i < 300; ++i) {
    listed += kAbcSha1 + " *abc\n";
    checked += "abc: OK\n";
  }
  const struct {
    std::string input;
    std::vector<std::string> args;
    std::string out;
  } runs[] = {
      {"L", {"-l"}, listed},
      {"S", {"-c"}, checked},
      {"abc", {"-"}, kAbcSha1 + " *-\n"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args[0]);
    std::vector<std::string> words = {run.input, program};
    words.insert(words.end(), run.args.begin(), run.args.end());
    ExpectRun(RunTimed(dir, Windows(Env("NOWAIT_PIPE_PROGRAM"), words), Console::None), run.out, "", 0);
  }
}

// Standard input on a message-mode pipe, read as messages: a message longer
// than a read comes in parts (ERROR_MORE_DATA), and each part is read on.
TEST(WindowsPipes, AMessageLongerThanAReadIsReadOn) {
  if (!UnderWine()) GTEST_SKIP() << "Windows pipes";
  ASSERT_FALSE(Env("NOWAIT_PIPE_PROGRAM").empty()) << "set NOWAIT_PIPE_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  WriteFile(dir + "/data", Pattern(2 * 1024 * 1024 + 1));
  std::string list, listed;
  for (int i = 0; i < 10000; ++i) {  // 80,000 bytes: more than a text read takes
    list += "abc\n";
    listed += kAbcSha1 + " *abc\n";
  }
  WriteFile(dir + "/L", Utf16(list));
  const std::string program = WindowsPath(Env("TOLVANE_PROGRAM"));
  const std::string p2M1 = test_support::KnownDigests().at("p2M+1").sha1;
  ExpectRun(RunTimed(dir, Windows(Env("NOWAIT_PIPE_PROGRAM"), {"message", "L", program, "-l"}), Console::None),
            listed, "", 0);
  ExpectRun(RunTimed(dir, Windows(Env("NOWAIT_PIPE_PROGRAM"), {"message", "data", program, "-"}), Console::None),
            p2M1 + " *-\n", "", 0);
}

// A name from a list or checksum file with a ":" other than a drive's names a
// file written elsewhere: "z:abc" would open "abc" in drive Z's folder, "a:b"
// a stream of "a". It fails to open; typed on the command line it is taken as asked.
TEST(WindowsNames, AColonInAListedNameFailsToOpen) {
  if (!UnderWine()) GTEST_SKIP() << "Windows names";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/abc", "abc");
  WriteFile(dir + "/S", kAbcSha1 + " *z:abc\n" + kAbcSha1 + " *abc:stream\n" + kAbcSha1 + " *abc\n");
  WriteFile(dir + "/L", "z:abc\nabc\n");
  ExpectRun(RunTimed(dir, Tolvane({"-c", "S"}), Console::None),
            "z:abc: FAILED open\nabc:stream: FAILED open\nabc: OK\n",
            "tolvane: WARNING: 2 of 3 listed files could not be opened\n", 1);
  ExpectRun(RunTimed(dir, Tolvane({"-l", "L"}), Console::None), kAbcSha1 + " *abc\n", NoSuch("z:abc"), 1);
  ExpectRun(RunTimed(dir, Tolvane({"z:abc"}), Console::None), kAbcSha1 + " *z:abc\n", "", 0);
}


// Names past MAX_PATH, in a tree whose folder names are short: typed relative
// (with "/", with "." and "..") and absolute, in the \\?\ form, and from a name
// list (one of about 1,000 characters); each output checks OK again. Such a
// name opens through the \\?\ form of its full path, which would take "/" and
// ".." literally: the full path has them resolved.
TEST(WindowsLongNames, AreHashedListedAndCheckedPastMaxPath) {
  if (!UnderWine()) GTEST_SKIP() << "Windows paths";
  std::string dir = ScratchDirectory();
  auto folders = [](int count) {
    std::string path;
    for (int i = 0; i < count; ++i) path += "folder-" + std::to_string(100 + i) + std::string(30, 'x') + "/";
    return path;
  };
  auto backslashed = [](std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
  };
  const std::string deep = folders(8);  // 8 folders of 40 characters
  const std::string first = deep.substr(0, 41), rest = deep.substr(41);
  const std::string relative = deep + "a.txt";
  const std::string dotted = first + "./" + rest.substr(0, 41) + "../" + backslashed(rest) + "a.txt";
  const std::string absolute = WindowsPath(dir) + "\\" + backslashed(deep) + "b.txt";
  const std::string verbatim = "\\\\?\\" + absolute;
  const std::string thousand = folders(24) + "c.txt";
  ASSERT_GT(relative.size(), 260u);
  ASSERT_EQ(thousand.size(), 989u);
  WriteFile(dir + "/" + relative, "abc");
  WriteFile(dir + "/" + deep + "b.txt", "xyz");
  WriteFile(dir + "/" + thousand, "abc");

  const std::string computed = kAbcSha1 + " *" + relative + "\n" + kAbcSha1 + " *" + dotted + "\n" + kXyzSha1 +
                               " *" + absolute + "\n" + kXyzSha1 + " *" + verbatim + "\n";
  Timed compute = RunTimed(dir, Tolvane({relative, dotted, absolute, verbatim}), Console::None);
  ExpectRun(compute, computed, "", 0);
  WriteFile(dir + "/SUMS", compute.out);
  ExpectRun(RunTimed(dir, Tolvane({"-c", "SUMS"}), Console::None),
            relative + ": OK\n" + dotted + ": OK\n" + absolute + ": OK\n" + verbatim + ": OK\n", "", 0);

  WriteFile(dir + "/L", Utf16(thousand + "\r\n" + dotted + "\r\n" + absolute + "\r\n"));
  Timed listed = RunTimed(dir, Tolvane({"-l", "L"}), Console::None);
  ExpectRun(listed,
            kAbcSha1 + " *" + thousand + "\n" + kAbcSha1 + " *" + dotted + "\n" + kXyzSha1 + " *" + absolute + "\n",
            "", 0);
  WriteFile(dir + "/LISTED", listed.out);
  ExpectRun(RunTimed(dir, Tolvane({"-c", "LISTED"}), Console::None),
            thousand + ": OK\n" + dotted + ": OK\n" + absolute + ": OK\n", "", 0);
}

// -r on Windows: names under the folder as typed, "\" below it, each
// folder's entries in the order of their UTF-16 units ("B" before "a", "a"
// as a folder after "a-b" and "a.b", since "\" sorts after both), hidden
// files included, a path past MAX_PATH walked, hashed and checked back.
TEST(WindowsTree, WalksInUnitOrderPastMaxPath) {
  if (!UnderWine()) GTEST_SKIP() << "Windows paths";
  std::string dir = ScratchDirectory();
  std::string deep;
  for (int i = 0; i < 8; ++i) deep += "folder-" + std::to_string(100 + i) + std::string(30, 'x') + "/";
  for (const std::string& name : {std::string("a-b"), std::string("a.b"), std::string("a/x"), std::string("B"),
                                   std::string(".hidden"), "a/" + deep + "z.txt"}) {
    WriteFile(dir + "/d/" + name, "abc");
  }
  std::string deepShown = deep;
  for (char& c : deepShown) c = c == '/' ? '\\' : c;
  ASSERT_GT(("d\\a\\" + deepShown + "z.txt").size(), 260u);
  std::string expected, verdicts;
  for (const std::string& name : {std::string("d\\.hidden"), std::string("d\\B"), std::string("d\\a-b"),
                                   std::string("d\\a.b"), "d\\a\\" + deepShown + "z.txt", std::string("d\\a\\x")}) {
    expected += kAbcSha1 + " *" + name + "\n";
    verdicts += name + ": OK\n";
  }
  Timed walked = RunTimed(dir, Tolvane({"-r", "d"}), Console::None);
  ExpectRun(walked, expected, "", 0);
  WriteFile(dir + "/SUMS", walked.out);
  ExpectRun(RunTimed(dir, Tolvane({"-c", "SUMS"}), Console::None), verdicts, "", 0);
}

}  // namespace
