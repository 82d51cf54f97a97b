// Runs a built program in a scratch directory, standard streams to and from files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"

namespace stress {

struct Result {
  int status = -1;      // exit status, or -1 when killed by a signal or the time-out
  bool timedOut = false;
  std::string outPath, errPath;
};

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// A fresh directory under the system's temporary directory, removed by the caller.
inline std::string MakeScratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stress-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Runs `argv` (argv[0] a path) in `dir`; standard input from `stdinPath` or the
// null device; standard output and error to dir/out and dir/err; `env` adds
// NAME=VALUE settings to the environment. Killed after `limit`.
inline Result RunProgram(const std::string& dir, const std::vector<std::string>& argv,
                         const std::string& stdinPath = "/dev/null",
                         std::chrono::seconds limit = std::chrono::seconds(120),
                         const std::vector<std::string>& env = {}) {
  Result result;
  result.outPath = dir + "/out";
  result.errPath = dir + "/err";
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
    int in = ::open(stdinPath.c_str(), O_RDONLY);
    int out = ::open(result.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(result.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.timedOut = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// UTF-16LE bytes as the programs read and write them.
inline std::string Utf16(const std::u16string& text) { return test_support::Utf16Bytes(text); }
inline std::u16string FromUtf16(const std::string& bytes) { return test_support::FromUtf16Bytes(bytes); }

inline std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace stress
