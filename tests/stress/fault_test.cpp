// Faults injected under the real programs through the services they stand on
// (fault_shim.cpp, preloaded): each fatal path ends with its message and
// status 255 and keeps only whole lines already written; read failures and a
// pool of two blocks leave every later file readable.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>

#include "runner.h"

using namespace stress;

namespace {

constexpr long MiB = 1024 * 1024;
// The region is asked for in exactly 32, 16, 8 and 4 MiB: these limits grant
// 4 MiB (a pool of two blocks) and nothing at all.
const std::string kPoolOfTwo = "FAULT_REGION_LIMIT=" + std::to_string(7 * MiB);
const std::string kNoPool = "FAULT_REGION_LIMIT=" + std::to_string(3 * MiB);
const std::string kAbc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kBom = "\xFF\xFE";

// Checksum files as the Windows programs write them: UTF-16LE after a mark.
std::string Wide(const std::string& ascii) { return Utf16(Ascii(ascii)); }
// What the programs write on Linux for text written here with CR LF: UTF-8 with LF.
std::string Out(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// sha1sum's digest of each file, in one call.
std::map<std::string, std::string> Sha1sum(const std::string& dir, const std::vector<std::string>& names) {
  std::string list = dir + "/.names";
  std::string text;
  for (const auto& n : names) text += n + '\n';
  WriteWholeFile(list, text);
  std::map<std::string, std::string> digests;
  test_support::ChildSetup setup;
  setup.directory = dir;
  setup.in = ::open(list.c_str(), O_RDONLY);
  std::string out = test_support::OutputOf({"xargs", "sha1sum"}, setup);
  ::close(setup.in);
  for (std::size_t at = 0, lf; (lf = out.find('\n', at)) != std::string::npos; at = lf + 1) {
    std::string s = out.substr(at, lf - at);
    digests[s.substr(42)] = s.substr(0, 40);
  }
  return digests;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratch();
    WriteWholeFile(dir_ + "/a", "abc");
    WriteWholeFile(dir_ + "/p5M", std::string(5 * MiB, 'p'));
    WriteWholeFile(dir_ + "/c", "abc");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Result Tolvane(const std::vector<std::string>& args, const std::vector<std::string>& faults) {
    std::vector<std::string> env = faults;
    env.push_back("LD_PRELOAD=" FAULT_SHIM_PATH);
    std::vector<std::string> argv = {TOLVANE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(dir_, argv, "/dev/null", std::chrono::seconds(300), env);
  }

  std::string dir_;
};

// True when `out` is whole lines of `lines`, in order, from the first.
bool WholeLinesFrom(const std::string& out, const std::vector<std::string>& lines) {
  std::string expected;
  if (out == expected) return true;
  for (const auto& line : lines) {
    expected += Out(line);
    if (out == expected) return true;
  }
  return false;
}

TEST_F(Faults, FatalFaultsEndWithTheirMessageAndKeepWholeLines) {
  const std::string sha5M = Sha1sum(dir_, {"p5M"}).at("p5M");
  const std::vector<std::string> lines = {kAbc + " *a\r\n", sha5M + " *p5M\r\n", kAbc + " *c\r\n"};
  const struct {
    std::string fault, message;
  } cases[] = {
      {"FAULT_HASH=fetch:0", "CryptAcquireContext() failed"},
      {"FAULT_HASH=new:0", "CryptCreateHash() failed"},
      {"FAULT_HASH=new:2", "CryptCreateHash() failed"},
      {"FAULT_HASH=update:0", "CryptHashData() failed"},
      {"FAULT_HASH=update:3", "CryptHashData() failed"},  // the last chunk of p5M
  };
  for (const auto& c : cases) {
#ifndef TOOLS_HASH_THROUGH_EVP
    // The low-level calls acquire nothing: no context to fail.
    if (c.fault == "FAULT_HASH=fetch:0") continue;
#endif
    Result r = Tolvane({"a", "p5M", "c"}, {c.fault});
    ASSERT_FALSE(r.timedOut) << c.fault;
    EXPECT_EQ(r.status, 255) << c.fault;
    EXPECT_EQ(ReadWholeFile(r.errPath), Out("tolvane: " + c.message + "\r\n")) << c.fault;
    EXPECT_TRUE(WholeLinesFrom(ReadWholeFile(r.outPath), lines)) << c.fault;
  }
  // No region of 4 MiB: the pool fails before the command line is looked at.
  Result r = Tolvane({"a"}, {kNoPool});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(ReadWholeFile(r.errPath), "Not enough memory.\n");
  EXPECT_EQ(ReadWholeFile(r.outPath), "");
}

// Threads that cannot start, with two cores to use. The starts, in order: the
// signal thread (0), the first lane's reader (1), then the second lane's
// reader and the digest thread of the lane that first hands a file on
// (p5M), in either order (2, 3). Without the signal thread the run goes on,
// without its timed write-out; a second lane that cannot start leaves the
// run to the first; a reader whose digest thread cannot start hashes its
// files itself; a first lane that cannot start says why and ends with -1.
// A run of one file reads it on the main thread: it needs no thread at all.
// In a -l or -c run the intake thread is start 2 (the reader waits for its
// first job meanwhile); when it cannot start, the list is read on the main
// thread before any result is written out, so it must not wait for room: a
// list longer than the 16,384 jobs intake may run ahead would never end.
TEST_F(Faults, ThreadsThatCannotStart) {
  const std::string a = kAbc + " *a\r\n", p5M = Sha1sum(dir_, {"p5M"}).at("p5M") + " *p5M\r\n";
  const std::string hashed = Out(a + p5M + a);
  const std::string cannot = Out("tolvane: cannot start a thread: Resource temporarily unavailable\r\n");
  const std::vector<std::string> three = {"a", "p5M", "a"};
  std::string list, sums, listed, checked;
  for (int i = 0; i < 20000; ++i) {
    list += "a\n";
    sums += kAbc + "  a\n";
    listed += Out(a);
    checked += "a: OK\n";
  }
  WriteWholeFile(dir_ + "/list", list);
  WriteWholeFile(dir_ + "/sums", sums);
  const struct {
    std::vector<std::string> args;
    std::string fault;
    int status;
    std::string out, err;
  } cases[] = {
      {three, "FAULT_THREAD=0", 0, hashed, ""},    {three, "FAULT_THREAD=2", 0, hashed, ""},
      {three, "FAULT_THREAD=3", 0, hashed, ""},    {three, "FAULT_THREAD=2+", 0, hashed, ""},
      {three, "FAULT_THREAD=1", 255, "", cannot},  {three, "FAULT_THREAD=1+", 255, "", cannot},
      {{"p5M"}, "FAULT_THREAD=0+", 0, Out(p5M), ""}, {{"a"}, "FAULT_THREAD=0+", 0, Out(a), ""},
      {{"-l", "list"}, "FAULT_THREAD=2", 0, listed, ""},  {{"-c", "sums"}, "FAULT_THREAD=2", 0, checked, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Result r = Tolvane(c.args, {c.fault, "FAULT_CORES=2"});
    ASSERT_FALSE(r.timedOut) << c.fault << ": a time-out means intake waited for room that nothing gives";
    EXPECT_EQ(r.status, c.status) << c.fault;
    EXPECT_EQ(ReadWholeFile(r.outPath), c.out) << c.fault;
    EXPECT_EQ(ReadWholeFile(r.errPath), c.err) << c.fault;
  }
}

// The signal thread that cannot start leaves the signals as they came, not
// blocked: a run waiting on a FIFO that nobody writes still ends at each, by
// the signal, the line of "a" already out (nothing is held without that thread).
TEST_F(Faults, WithoutTheSignalThreadASignalStillEndsTheRun) {
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test_support::ChildSetup setup;
    setup.directory = dir_;
    setup.environment = {"LD_PRELOAD=" FAULT_SHIM_PATH, "FAULT_THREAD=0"};
    setup.onlyStandard = true;
    setup.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    setup.out = ::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    setup.err = ::open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = test_support::StartChild({TOLVANE_PATH, "a", "fifo"}, setup);
    for (int fd : {setup.in, setup.out, setup.err}) ::close(fd);
    ASSERT_GT(child, 0);
    // Its writing end opens once the run has opened the FIFO to read it.
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 2000; ++tries) {
      writer = ::open((dir_ + "/fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string out;
    for (int waited = 0; waited < 200 && out.empty(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      out = ReadWholeFile(dir_ + "/out");
    }
    ::kill(child, signal);
    test_support::ChildEnd end = test_support::WaitChild(child, std::chrono::seconds(10));
    if (writer >= 0) ::close(writer);
    EXPECT_GE(writer, 0) << "the run never came to the FIFO";
    EXPECT_FALSE(end.timedOut) << "a time-out means the signal stayed blocked";
    EXPECT_EQ(end.signal, signal);
    EXPECT_EQ(ReadWholeFile(dir_ + "/out"), kAbc + " *a\n");
    EXPECT_EQ(ReadWholeFile(dir_ + "/err"), "");
  }
}

// Open failures name their cause, for data files, name lists and checksum
// files alike: the catalogue's words for the causes users meet, the system's
// own for any other (EOVERFLOW). Running out of descriptors is the file's own
// failure once no other data file of the run is open, also when the reader
// first waited for one to close (two lanes, p5M read beside "xa"), and when
// the name list that intake holds open does not close because intake waits
// for room that only the failing file's result can give (a list longer than
// the 16,384 jobs intake may run ahead).
TEST_F(Faults, OpenFailuresNameTheirCause) {
  WriteWholeFile(dir_ + "/xa", "abc");
  WriteWholeFile(dir_ + "/xlist", "a\n");
  WriteWholeFile(dir_ + "/sums", kAbc + "  xa\n" + kAbc + "  a\n");
  const std::string hashedA = kAbc + " *a\n", hashedC = kAbc + " *c\n";
  const std::string p5M = Sha1sum(dir_, {"p5M"}).at("p5M") + " *p5M\n";
  std::string longList = "xa\n", longListHashed;
  for (int i = 0; i < 20000; ++i) {
    longList += "a\n";
    longListHashed += hashedA;
  }
  WriteWholeFile(dir_ + "/longlist", longList);
  const struct {
    int error;
    std::string cores;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {EIO, "1", {"xa", "a"}, 1, hashedA, "tolvane: xa: Input/output error\n"},
      {EMFILE, "1", {"xa", "a"}, 1, hashedA, "tolvane: xa: Too many open files\n"},
      {ENFILE, "1", {"a", "xa"}, 1, hashedA, "tolvane: xa: Too many open files\n"},
      {EMFILE, "2", {"p5M", "xa", "c"}, 1, p5M + hashedC, "tolvane: xa: Too many open files\n"},
      {EOVERFLOW, "1", {"xa", "a"}, 1, hashedA, "tolvane: xa: Value too large for defined data type\n"},
      {EOVERFLOW, "1", {"-l", "xlist"}, 1, "", "tolvane: xlist: Value too large for defined data type\n"},
      {EMFILE, "1", {"-c", "xlist"}, 1, "", "tolvane: xlist: Too many open files\n"},
      {EMFILE, "1", {"-l", "longlist"}, 1, longListHashed, "tolvane: xa: Too many open files\n"},
      {EIO, "1", {"-c", "sums"}, 1, "xa: FAILED open\na: OK\n",
       "tolvane: WARNING: 1 of 2 listed files could not be opened\n"},
      {EOVERFLOW, "1", {"-c", "--status", "sums"}, 1, "", "tolvane: xa: Value too large for defined data type\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + ", errno " + std::to_string(c.error) + ", cores " + c.cores);
    Result r = Tolvane(c.args, {"FAULT_OPEN=x:" + std::to_string(c.error), "FAULT_CORES=" + c.cores});
    ASSERT_FALSE(r.timedOut) << "a time-out means a reader short of a descriptor waited for a file that does not close";
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ReadWholeFile(r.outPath), c.out);
    EXPECT_EQ(ReadWholeFile(r.errPath), c.err);
  }
}

// Twenty files under the lowest descriptor limits at which sha1sum hashes
// them (4: one beside the standard three), through up to four lanes: a reader
// that finds no descriptor left waits for another's file to close, so every
// file is hashed, as sha1sum hashes it. A check run needs no more: a reader
// waits for the checksum file, read as the files are hashed, to close too.
TEST_F(Faults, EveryFileIsHashedUnderTheLowestDescriptorLimits) {
  std::vector<std::string> names;
  std::string sums;
  for (int i = 0; i < 20; ++i) {
    names.push_back("f" + std::to_string(i));
    // Up to three blocks: a reader holds its file through several reads.
    WriteWholeFile(dir_ + "/" + names.back(), std::string(static_cast<std::size_t>(i) * 300000 + 1, 'a' + i % 26));
  }
  const std::map<std::string, std::string> digests = Sha1sum(dir_, names);
  std::string computed, checked;
  for (const std::string& name : names) {
    computed += digests.at(name) + " *" + name + "\n";
    checked += name + ": OK\n";
  }
  WriteWholeFile(dir_ + "/sums", computed);
  auto limited = [&](int limit, std::vector<std::string> words, std::vector<std::string> env) {
    words.insert(words.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$@\"", "sh"});
    return RunProgram(dir_, words, "/dev/null", std::chrono::seconds(300), env);
  };
  for (int limit : {4, 5, 6}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    std::vector<std::string> words = {"sha1sum"};
    words.insert(words.end(), names.begin(), names.end());
    Result peer = limited(limit, words, {});
    ASSERT_EQ(peer.status, 0) << ReadWholeFile(peer.errPath);
    std::string peerOut = ReadWholeFile(peer.outPath);
    for (std::size_t at; (at = peerOut.find("  ")) != std::string::npos;) peerOut.replace(at, 2, " *");
    ASSERT_EQ(peerOut, computed);
    words[0] = TOLVANE_PATH;
    const std::vector<std::string> env = {"LD_PRELOAD=" FAULT_SHIM_PATH, "FAULT_CORES=4"};
    Result r = limited(limit, words, env);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadWholeFile(r.outPath), computed);
    EXPECT_EQ(ReadWholeFile(r.errPath), "");
    r = limited(limit, {TOLVANE_PATH, "-c", "sums"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadWholeFile(r.outPath), checked);
    EXPECT_EQ(ReadWholeFile(r.errPath), "");
  }
}

// One descriptor beside the standard three, held by a checksum file that
// comes slowly (a FIFO written in two parts): the reader of its first file
// finds none left and waits for the checksum file to close, rather than fail.
TEST_F(Faults, AReaderWaitsForTheChecksumFileToClose) {
  ASSERT_EQ(::mkfifo((dir_ + "/sums").c_str(), 0600), 0);
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  std::thread writer([&] {
    int fd = ::open((dir_ + "/sums").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string first = abc + "  a\n", second = abc + "  c\n";
    (void)!::write(fd, first.data(), first.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)!::write(fd, second.data(), second.size());
    ::close(fd);
  });
  Result r = RunProgram(dir_, {"/bin/sh", "-c", "ulimit -n 4 && exec \"$@\"", "sh", TOLVANE_PATH, "-c", "sums"});
  writer.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(r.outPath), "a: OK\nc: OK\n");
  EXPECT_EQ(ReadWholeFile(r.errPath), "");
}

TEST_F(Faults, AFailedDigestReadIsReportedAsAReadFailure) {
  Result r = Tolvane({"a", "p5M", "c"}, {"FAULT_HASH=final:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadWholeFile(r.outPath), Out(kAbc + " *a\r\n" + kAbc + " *c\r\n"));
  EXPECT_EQ(ReadWholeFile(r.errPath),
            Out("tolvane: CryptGetHashParam() failed\r\ntolvane: p5M: File read error\r\n"));
}

// Through a pool of two blocks, files failing at their first, second or third
// read; a good file after every one of them still checks OK: no block was lost.
TEST_F(Faults, ReadFailuresThroughTwoBlocksLoseNoBlock) {
  std::string sums, out;
  for (int i = 0; i < 30; ++i) {
    std::string bad = "bad" + std::to_string(i);
    // Sparse files of two to four full chunks and one byte: three reads at least.
    WriteWholeFile(dir_ + "/" + bad, "");
    ASSERT_EQ(::truncate((dir_ + "/" + bad).c_str(), (i % 3 + 2) * 2 * MiB + 1), 0);
    sums += kAbc + " *" + bad + "\r\n" + kAbc + " *c\r\n";
    out += bad + ": FAILED read\r\n" + "c: OK\r\n";
  }
  WriteWholeFile(dir_ + "/sums", kBom + Wide(sums));
  // Also with direct I/O, where a second reader reads the block after the
  // reader's: the failing read may be either one's.
  for (std::string direct : {"0", "1"}) {
    for (int failing = 0; failing < 3; ++failing) {
      SCOPED_TRACE("read " + std::to_string(failing) + " fails, direct I/O " + direct);
      Result r = Tolvane({"-c", "sums"},
                         {kPoolOfTwo, "FAULT_READ=bad:" + std::to_string(failing), "FAULT_NO_DROP_BEHIND=" + direct});
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(ReadWholeFile(r.outPath), Out(out));
      EXPECT_EQ(ReadWholeFile(r.errPath), Out("tolvane: WARNING: 30 of 60 listed files could not be read\r\n"));
    }
  }
}

// Cache-dropping reads refused, as a kernel without them refuses them
// (EOPNOTSUPP) or as one that does not take the flag here does (EINVAL): the
// files are read another way and hash as sha1sum hashes them.
TEST_F(Faults, RefusedCacheDroppingReadsFallBack) {
  const std::string out = Out(kAbc + " *a\r\n" + Sha1sum(dir_, {"p5M"}).at("p5M") + " *p5M\r\n");
  for (std::string refusal : {"1", "EINVAL"}) {
    SCOPED_TRACE("FAULT_NO_DROP_BEHIND=" + refusal);
    Result r = Tolvane({"a", "p5M"}, {"FAULT_NO_DROP_BEHIND=" + refusal});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadWholeFile(r.outPath), out);
    EXPECT_EQ(ReadWholeFile(r.errPath), "");
  }
}

// A checksum file whose second read fails: the lines of the first read are
// checked, the line in progress is dropped, the error is reported at once.
TEST_F(Faults, AChecksumFileFailingPartWayKeepsWhatWasRead) {
  // 90 bytes a line: 728 whole lines in the first 64 KiB after the mark.
  std::string sums;
  for (int i = 0; i < 1000; ++i) sums += kAbc + " *c\r\n";
  WriteWholeFile(dir_ + "/sums", kBom + Wide(sums));
  Result r = Tolvane({"-c", "sums"}, {"FAULT_READ=sums:1"});
  EXPECT_EQ(r.status, 1);
  std::string ok;
  for (int i = 0; i < 728; ++i) ok += "c: OK\r\n";
  EXPECT_EQ(ReadWholeFile(r.outPath), Out(ok));
  EXPECT_EQ(ReadWholeFile(r.errPath), Out("tolvane: sums: File read error\r\n"));
}

// Standard output failing with EIO at its first or a later write: the message,
// then -1, whatever the collector would have said.
TEST_F(Faults, AFailingStandardOutputEndsWithWriteError) {
  std::vector<std::string> names(400, "a");  // 400 lines: several buffers of output
  for (int failing : {0, 2}) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    Result r = Tolvane(names, {"FAULT_WRITE=1:" + std::to_string(failing)});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(ReadWholeFile(r.errPath), Out("tolvane: write error\r\n"));
  }
}

// A regular file shorter than one block, its size known at open, takes one
// read call: the short read that reaches that size ends it. A file of exactly
// one block, and one that claims no size, need the read that finds the end.
TEST_F(Faults, ASmallFileIsReadWithOneCall) {
  WriteWholeFile(dir_ + "/small", std::string(1000, 's'));
  WriteWholeFile(dir_ + "/small-block", std::string(2 * MiB, 'b'));
  const struct {
    std::string name;
    long calls;
  } cases[] = {{"small", 1}, {"small-block", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = dir_ + "/reads-" + c.name;
    Result r = Tolvane({c.name}, {"FAULT_READ=" + c.name + ":-1", "FAULT_READ_LOG=" + log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(static_cast<long>(ReadWholeFile(log).size()), c.calls);
  }
}

// 20,000 files in one run through a pool of two blocks: each reported once, in order.
TEST_F(Faults, TwentyThousandFilesThroughTwoBlocks) {
  std::vector<std::string> names;
  std::u16string list;
  for (int i = 0; i < 20000; ++i) {
    names.push_back("n" + std::to_string(i));
    WriteWholeFile(dir_ + "/" + names.back(), names.back() + std::string(static_cast<std::size_t>(i % 5000), 'z'));
    list += Ascii(names.back()) + u"\n";
  }
  WriteWholeFile(dir_ + "/list", Utf16(list));
  std::map<std::string, std::string> digests = Sha1sum(dir_, names);
  ASSERT_EQ(digests.size(), names.size());
  std::string expected;
  for (const auto& name : names) expected += digests.at(name) + " *" + name + "\r\n";
  Result r = Tolvane({"-l", "list"}, {kPoolOfTwo});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(r.errPath), "");
  EXPECT_TRUE(ReadWholeFile(r.outPath) == Out(expected));
}

}  // namespace
