// What only the Windows programs do, run under Wine: the console gets text
// without a byte-order mark, and a file held open for writing does not open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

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

// Starts the Windows helper that holds `name` open for writing in `dir`.
pid_t StartHolder(const std::string& dir, const std::string& name) {
  std::vector<std::string> words = {Env("TOOL_RUNNER"), Env("HOLD_OPEN_PROGRAM"), name, "ready", "stop"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 0);
    ::dup2(none, 1);
    ::execvp(argv[0], argv.data());
    ::_exit(121);
  }
  return child;
}

TEST(WindowsShareModes, FileHeldOpenForWritingFailsToOpen) {
  if (!UnderWine()) GTEST_SKIP() << "Linux has no share modes";
  ASSERT_FALSE(Env("HOLD_OPEN_PROGRAM").empty()) << "set HOLD_OPEN_PROGRAM (tools/test-windows.sh does)";
  std::string dir = ScratchDirectory();
  WriteFile(dir + "/held", "abc");
  WriteFile(dir + "/free", "abc");
  WriteFile(dir + "/S", Utf16(kAbcSha1 + " *held\n" + kAbcSha1 + " *free\n"));

  pid_t holder = StartHolder(dir, "held");
  int holderStatus = 0;
  for (int waited = 0; !Exists(dir + "/ready") && waited < 3000; ++waited) {
    ASSERT_EQ(::waitpid(holder, &holderStatus, WNOHANG), 0) << "the holder ended early, status " << holderStatus;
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
  ASSERT_EQ(::waitpid(holder, &holderStatus, 0), holder);
  EXPECT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0);

  EXPECT_EQ(computed.out, Wide(kAbcSha1 + " *free\n"));
  EXPECT_EQ(computed.err, Wide("tolvane: held: No such file or directory\n"));
  EXPECT_EQ(computed.status, 1);
  EXPECT_EQ(checked.out, Wide("held: FAILED open\nfree: OK\n"));
  EXPECT_EQ(checked.err, Wide("tolvane: WARNING: 1 of 2 listed files could not be opened\n"));
  EXPECT_EQ(checked.status, 1);

  // Once the writer has gone, the same file opens.
  Outcome after = e2e::Run(compute);
  EXPECT_EQ(after.out, Wide(kAbcSha1 + " *held\n" + kAbcSha1 + " *free\n"));
  EXPECT_EQ(after.err, Wide(""));
}

}  // namespace
