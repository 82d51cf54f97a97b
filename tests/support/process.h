// Child processes for the tests: the one way they are started, and a deadline
// on every wait, so that no test can hang the suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

inline constexpr int kKeep = -2;    // the descriptor stays as the test program has it
inline constexpr int kClosed = -1;  // the descriptor is closed

// What the child does before it runs its program.
struct ChildSetup {
  std::string directory;                 // where it runs; empty: where the test runs
  std::vector<std::string> environment;  // NAME=VALUE settings added
  // What standard input, output and error become: a descriptor of the test
  // program (the child gets a copy), kKeep or kClosed.
  int in = kKeep, out = kKeep, err = kKeep;
  // A pseudo-terminal's other end: the child gets a session of its own with it
  // as controlling terminal, on each of the three that is kKeep.
  int terminal = -1;
  bool ownGroup = false;      // a process group of its own: a kill reaches all it started
  bool unprivileged = false;  // as the user "nobody" when the tests run as root
  // No descriptor but the three standard ones, whatever the test program
  // was given (a descriptor limit counts every one the child has).
  bool onlyStandard = false;
  std::vector<int> ignored;   // signals it starts with ignored, as under nohup
};

struct ChildEnd {
  int status = -1;  // the exit status, 0 to 255; -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  bool timedOut = false;  // killed at the deadline
  std::chrono::microseconds cpu{0};  // the processor time it used, user and system
  long peakKib = 0;                  // its largest resident size, in KiB
};

// The signals a child starts with at their default, but those ChildSetup::ignored names.
inline constexpr int kRunSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

// Every wait ends by then at the latest.
inline constexpr std::chrono::seconds kChildDeadline{120};

// Starts `argv` (argv[0] looked up on PATH); returns its process id.
inline pid_t StartChild(const std::vector<std::string>& argv, const ChildSetup& setup = {}) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  const bool dropRoot = setup.unprivileged && ::getuid() == 0;
  pid_t child = ::fork();
  if (child != 0) return child;
  if (setup.terminal >= 0) {
    ::setsid();
    ::ioctl(setup.terminal, TIOCSCTTY, 0);
  } else if (setup.ownGroup) {
    ::setpgid(0, 0);
  }
  // The signals a run is told by start at their default and unblocked, whatever
  // the launcher left them as (nohup, a script's `&`, a test that ignores
  // SIGPIPE): a child inherits SIG_IGN and the mask, and CTest alone resets them.
  sigset_t handed;
  ::sigemptyset(&handed);
  for (int signal : kRunSignals) {
    ::signal(signal, SIG_DFL);
    ::sigaddset(&handed, signal);
  }
  ::sigprocmask(SIG_UNBLOCK, &handed, nullptr);
  for (int signal : setup.ignored) ::signal(signal, SIG_IGN);
  if (!setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) ::_exit(120);
  for (const std::string& setting : setup.environment) ::putenv(const_cast<char*>(setting.c_str()));
  // Copies above 2 first, so that no later dup2 overwrites a source.
  const int wanted[3] = {setup.in, setup.out, setup.err};
  int copies[3];
  for (int fd = 0; fd < 3; ++fd) {
    int source = wanted[fd] == kKeep && setup.terminal >= 0 ? setup.terminal : wanted[fd];
    copies[fd] = source >= 0 ? ::fcntl(source, F_DUPFD_CLOEXEC, 3) : source;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (copies[fd] >= 0) ::dup2(copies[fd], fd);
    if (copies[fd] == kClosed) ::close(fd);
  }
  if (setup.onlyStandard) ::close_range(3, ~0U, 0);
  // The streams are in place; from here on the program has nobody's rights.
  if (dropRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(122);
  ::execvp(pointers[0], pointers.data());
  ::_exit(121);
}

inline ChildEnd EndOf(int status, const rusage& usage) {
  ChildEnd end;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  using std::chrono::seconds, std::chrono::microseconds;
  for (const timeval& t : {usage.ru_utime, usage.ru_stime}) end.cpu += seconds(t.tv_sec) + microseconds(t.tv_usec);
  end.peakKib = usage.ru_maxrss;
  return end;
}

// The child's end if it has ended, without waiting.
inline std::optional<ChildEnd> EndedChild(pid_t child) {
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, WNOHANG, &usage) != child) return std::nullopt;
  return EndOf(status, usage);
}

// Kills the child (and its group, when it has one of its own) and reaps it.
inline ChildEnd KillChild(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ChildEnd end = EndOf(status, usage);
  end.timedOut = true;
  return end;
}

// Waits for the child, killing it at `deadline` from now.
inline ChildEnd WaitChild(pid_t child, std::chrono::milliseconds deadline = kChildDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
    if (std::optional<ChildEnd> end = EndedChild(child)) return *end;
    if (std::chrono::steady_clock::now() > until) return KillChild(child);
    std::this_thread::sleep_for(pause);
  }
}

// Runs `argv` to its end (at most the deadline) and returns what it wrote on
// standard output; `status`, when given, gets its end.
inline std::string OutputOf(const std::vector<std::string>& argv, ChildSetup setup = {},
                            ChildEnd* status = nullptr) {
  std::FILE* capture = std::tmpfile();
  if (capture == nullptr) return {};
  setup.out = ::fileno(capture);
  ChildEnd end = WaitChild(StartChild(argv, setup));
  if (status != nullptr) *status = end;
  std::string out;
  std::rewind(capture);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) out.append(buffer, n);
  std::fclose(capture);
  return out;
}

}  // namespace test_support
