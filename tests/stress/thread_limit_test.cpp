// The programs under a real limit on threads: prlimit --nproc, for the user
// nobody (the limit counts every process and thread of the real user, and
// root is exempt from it). The threads, in the order they start: the signal
// thread, the first lane's reader, the second lane's (small files need no
// digest thread). A run whose first lane fits hashes every file; one whose
// first lane does not says why and ends with -1; a run of one file needs no
// thread. CTest runs this alone (RUN_SERIAL): other tests run
// processes as nobody too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runner.h"

using namespace stress;

namespace {

constexpr int kNobody = 65534;

// Whether `program` can be found on PATH.
bool OnPath(const std::string& program) {
  const std::string command = "command -v " + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The tasks (processes and their threads) whose real user is `uid`, as the
// limit counts them.
int TasksOf(int uid) {
  int tasks = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    int realUid = -1, threads = 0;
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Uid:") fields >> realUid;
      if (key == "Threads:") fields >> threads;
    }
    if (realUid == uid) tasks += threads;
  }
  return tasks;
}

TEST(ThreadLimit, ARunWhoseFirstLaneFitsHashesEveryFile) {
  if (::getuid() != 0) GTEST_SKIP() << "runs the program as nobody: needs root";
  if (!OnPath("prlimit") || !OnPath("setpriv")) GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
  std::string dir = MakeScratch();
  ::chmod(dir.c_str(), 0755);  // mkdtemp's 0700 would keep nobody out
  WriteWholeFile(dir + "/small", "hello\n");
  // The build may lie where nobody may not go (under /root): a copy runs the same.
  WriteWholeFile(dir + "/tolvane", ReadWholeFile(TOLVANE_PATH));
  ::chmod((dir + "/tolvane").c_str(), 0755);

  Result peer = RunProgram(dir, {"sha1sum", "small", "small"});
  ASSERT_EQ(peer.status, 0);
  std::string hashed = ReadWholeFile(peer.outPath);
  for (std::size_t at; (at = hashed.find("  ")) != std::string::npos;) hashed.replace(at, 2, " *");

  const std::string cannot = "tolvane: cannot start a thread: Resource temporarily unavailable\n";
  const std::string once = hashed.substr(0, hashed.size() / 2);
  const struct {
    int tasks;  // the limit, over what nobody runs already
    int files;
    int status;
    std::string out, err;
  } cases[] = {
      {1, 2, 255, "", cannot},  // the process alone: not even the signal thread
      {2, 2, 255, "", cannot},  // the signal thread, not the first lane's reader
      {3, 2, 0, hashed, ""},    // the first lane
      {1, 1, 0, once, ""},      // one file: read on the main thread
  };
  for (const auto& c : cases) {
    const int limit = TasksOf(kNobody) + c.tasks;
    SCOPED_TRACE("prlimit --nproc=" + std::to_string(limit) + ", files " + std::to_string(c.files));
    std::vector<std::string> args = {"prlimit", "--nproc=" + std::to_string(limit), "setpriv", "--reuid=65534",
                                     "--regid=65534", "--clear-groups", "./tolvane", "small"};
    if (c.files == 2) args.emplace_back("small");
    Result r = RunProgram(dir, args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ReadWholeFile(r.outPath), c.out);
    EXPECT_EQ(ReadWholeFile(r.errPath), c.err);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
