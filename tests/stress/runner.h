// Runs a built program in a scratch directory, standard streams to and from files.
#pragma once

#include <fcntl.h>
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
#include "support/process.h"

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
// NAME=VALUE settings to the environment; it has no other descriptor. Killed
// after `limit`.
inline Result RunProgram(const std::string& dir, const std::vector<std::string>& argv,
                         const std::string& stdinPath = "/dev/null",
                         std::chrono::seconds limit = std::chrono::seconds(120),
                         const std::vector<std::string>& env = {}) {
  Result result;
  result.outPath = dir + "/out";
  result.errPath = dir + "/err";
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.environment = env;
  setup.onlyStandard = true;
  setup.in = ::open(stdinPath.c_str(), O_RDONLY);
  setup.out = ::open(result.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  setup.err = ::open(result.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (setup.in < 0 || setup.out < 0 || setup.err < 0) std::abort();
  pid_t child = test_support::StartChild(argv, setup);
  for (int fd : {setup.in, setup.out, setup.err}) ::close(fd);
  test_support::ChildEnd end = test_support::WaitChild(child, limit);
  result.timedOut = end.timedOut;
  result.status = end.timedOut ? -1 : end.status;
  return result;
}

// UTF-16LE bytes as the programs read and write them.
inline std::string Utf16(const std::u16string& text) { return test_support::Utf16Bytes(text); }
inline std::u16string FromUtf16(const std::string& bytes) { return test_support::FromUtf16Bytes(bytes); }

inline std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace stress
