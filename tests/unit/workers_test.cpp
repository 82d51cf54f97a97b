// The reader and digest threads together, over files and a hash service that fail on demand.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/entry.h"
#include "intake/intake.h"
#include "support/bytes.h"
#include "support/fake_files.h"
#include "support/fake_hashes.h"
#include "support/fake_regions.h"
#include "support/queue_probe.h"
#include "support/profile.h"
#include "pipeline/digest_thread.h"
#include "pipeline/reader_thread.h"
#include "pipeline/run_parts.h"
#include "platform/thread.h"
#include "text/text_output.h"
#include "report/collector.h"

using namespace test_support;

namespace {

std::string Hex(const std::uint8_t* bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < DigestBytes; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

struct Outcome {
  std::string name;
  bool openFailed, readFailed, mismatch;
  std::string digest;  // hex, for computed results
  platform::ErrorKind failure = platform::ErrorKind::Other;  // why, for a failed one
};

class Workers : public ::testing::Test {
 protected:
  FakeFiles files_;
  CountingHashes hashes_;
  LimitedRegions regions_;
  platform::Interrupts interrupts_;  // takes no request: the test program's signals stay its own

  // Set by a test that must see the earlier results printed before the fault
  // strikes: waits until the collector has taken every posted result, then
  // gives it time to write the last one.
  void PrintBeforeFault(Pipeline& pipeline) {
    hashes_.beforeFault = [&pipeline] {
      while (PolledQueueProbe::Posted(pipeline.results) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
  }

  static std::u16string Numbered(int i) {
    std::string number = std::to_string(i);
    return std::u16string(number.begin(), number.end());
  }

  // Adds file `i`: its number, ":" and `size` pattern bytes, its read
  // `failing` failing (-1: none); records the digest it should get ("" for
  // a read failure). Returns its name.
  std::u16string AddNumbered(int i, std::size_t size, int failing) {
    std::string content = std::to_string(i) + ":" + test_support::Pattern(size);
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(content.data(), content.size(), digest, &length,
                         DigestBytes == 20 ? EVP_sha1() : EVP_md5(), nullptr), 1);
    added_[std::to_string(i)] = failing < 0 ? Hex(digest) : "";
    files_.files[Numbered(i)] = {std::move(content), failing};
    return Numbered(i);
  }

  // Each outcome reported once, as its file was added; a name never added failed to open.
  void ExpectEachAsAdded(const std::vector<Outcome>& outcomes) {
    std::set<std::string> reported;
    for (const Outcome& o : outcomes) {
      EXPECT_TRUE(reported.insert(o.name).second) << o.name << " reported twice";
      auto found = added_.find(o.name);
      if (found == added_.end()) {
        EXPECT_TRUE(o.openFailed) << o.name;
        continue;
      }
      EXPECT_FALSE(o.openFailed) << o.name;
      EXPECT_EQ(o.readFailed, found->second.empty()) << o.name;
      EXPECT_EQ(o.digest, found->second) << o.name;
    }
  }

  std::map<std::string, std::string> added_;  // by AddNumbered: name to digest, or "" for a read failure

  // Runs up to `lanes` lanes over `names` with a pool of `poolBytes`, lanes
  // started as the programs start them (the schedule, LaneThreads); results
  // in the order their files were named (by sequence), each sequence number
  // given exactly once.
  std::vector<Outcome> Run(const std::vector<std::u16string>& names, std::uint64_t poolBytes = kPoolMinimumBytes,
                           const Job* check = nullptr, std::size_t lanes = 1) {
    ProgressCounts counts;
    counts.counting = true;  // as on a terminal: the run's counts are checked at its end
    RunParts run(SmallPool(poolBytes, regions_), counts, interrupts_, files_, hashes_);
    Pipeline& pipeline = run.pipeline();
    run.LimitLanes(lanes);
    for (const auto& name : names) {
      auto job = std::make_unique<Job>();
      if (check != nullptr) {
        job->isCheck = check->isCheck;
        std::copy(std::begin(check->expected), std::end(check->expected), job->expected);
      }
      job->name = name;
      PostJob(pipeline, std::move(job));
    }
    EndIntake(pipeline);
    std::vector<std::optional<Outcome>> bySequence(names.size());
    {
      EXPECT_TRUE(run.StartFirstLane());
      std::uint64_t total = UINT64_MAX;
      for (std::uint64_t seen = 0; seen != total;) {
        ResultMessage r = pipeline.results.Take();
        if (r.kind == ResultKind::IntakeEnded) {
          total = r.jobCount;
          continue;
        }
        ++seen;
        const bool computed = r.kind == ResultKind::Digest;
        const std::uint64_t sequence = r.job->sequence;
        Outcome outcome{std::string(r.job->name.begin(), r.job->name.end()), r.kind == ResultKind::OpenFailed,
                        r.kind == ResultKind::ReadFailed, r.mismatch, computed ? Hex(r.digest) : "", r.failure.kind};
        if (sequence >= bySequence.size() || bySequence[sequence]) {
          ADD_FAILURE() << "sequence " << sequence << " reported twice or out of range";
          continue;
        }
        bySequence[sequence] = outcome;
      }
      EXPECT_EQ(total, names.size());
      run.JoinLanes();
    }
    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < bySequence.size(); ++i) {
      if (!bySequence[i]) {
        ADD_FAILURE() << "no result for sequence " << i;
        continue;
      }
      EXPECT_EQ(bySequence[i]->name, std::string(names[i].begin(), names[i].end())) << "sequence " << i;
      outcomes.push_back(*bySequence[i]);
    }
    // Every block came back, every file was closed, every hash object destroyed.
    EXPECT_EQ(run.pool().freeCount, run.pool().blockCount);
    EXPECT_EQ(files_.openCount, 0);
    EXPECT_EQ(files_.secondCount, 0);
    EXPECT_EQ(hashes_.liveObjects, 0);
    lanesStarted_ = pipeline.board.Lanes();
    // The run's counts, as the progress line would read them: every file
    // opened or failed to open once; every byte of a file read whole counted,
    // and no byte more than the files hold.
    EXPECT_EQ(counts.opened, names.size());
    std::uint64_t whole = 0, all = 0;
    for (const Outcome& o : outcomes) {
      auto found = files_.files.find(std::u16string(o.name.begin(), o.name.end()));
      if (found == files_.files.end()) continue;
      all += found->second.content.size();
      if (!o.openFailed && !o.readFailed) whole += found->second.content.size();
    }
    EXPECT_GE(counts.bytesRead, whole);
    EXPECT_LE(counts.bytesRead, all);
    return outcomes;
  }
  std::size_t lanesStarted_ = 0;  // by the last Run
};

TEST_F(Workers, HashesFilesOfEveryChunkShape) {
  files_.files[u"abc"] = {"abc"};
  files_.files[u"empty"] = {""};
  files_.files[u"2MiB"] = {test_support::Pattern(2 * 1024 * 1024)};
  files_.files[u"5MiB+7"] = {test_support::Pattern(5 * 1024 * 1024 + 7)};
  auto outcomes = Run({u"abc", u"empty", u"2MiB", u"5MiB+7"});
  ASSERT_EQ(outcomes.size(), 4u);
  // Known digests (FIPS 180 for "abc" and the empty message; the others from sha1sum).
  EXPECT_EQ(outcomes[0].digest, HexOf("abc"));
  EXPECT_EQ(outcomes[1].digest, HexOf("empty"));
  EXPECT_EQ(outcomes[2].digest, HexOf("p2M"));
  EXPECT_EQ(outcomes[3].digest, HexOf("p5M+7"));
  EXPECT_EQ(files_.files[u"2MiB"].reads, 2);  // a full chunk, then an empty last one
  EXPECT_EQ(files_.files[u"5MiB+7"].reads, 3);
}

TEST_F(Workers, ReadFailuresGiveOneResultAndReturnEveryBlock) {
  files_.files[u"first"] = {test_support::Pattern(3 * 1024 * 1024), 0};
  files_.files[u"third"] = {test_support::Pattern(7 * 1024 * 1024), 2};
  files_.files[u"ok"] = {"abc"};
  auto outcomes = Run({u"first", u"missing", u"third", u"ok"});
  ASSERT_EQ(outcomes.size(), 4u);
  std::map<std::string, Outcome> byName;
  for (const auto& o : outcomes) byName[o.name] = o;
  EXPECT_TRUE(byName["first"].readFailed);
  EXPECT_TRUE(byName["third"].readFailed);
  EXPECT_FALSE(byName["third"].openFailed);
  EXPECT_TRUE(byName["missing"].openFailed);
  EXPECT_EQ(byName["ok"].digest, HexOf("abc"));
  EXPECT_EQ(files_.files[u"third"].reads, 3);  // no read after the failed one
  // Files that were opened report in queue order.
  std::vector<std::string> opened;
  for (const auto& o : outcomes) if (!o.openFailed) opened.push_back(o.name);
  EXPECT_EQ(opened, (std::vector<std::string>{"first", "third", "ok"}));
}

TEST_F(Workers, ManyFailingFilesThroughTwoBlocks) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 120; ++i) {
    std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                          std::u16string(static_cast<std::size_t>(i / 26 + 1), u'x');
    // Up to three chunks; every third file fails on its first, second or third read.
    files_.files[name] = {test_support::Pattern(static_cast<std::size_t>(i % 3) * kBlockBytes + static_cast<std::size_t>(i)),
                    i % 3 == 0 ? i % 4 % 3 : -1};
    names.push_back(name);
  }
  auto outcomes = Run(names);
  ASSERT_EQ(outcomes.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(outcomes[i].name, std::string(names[i].begin(), names[i].end()));
  }
}

TEST_F(Workers, EveryFileFailingToReadLeavesThePoolWhole) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 60; ++i) {
    std::u16string name = u"f" + std::u16string(static_cast<std::size_t>(i + 1), u'x');
    // Files of one to three chunks, failing at their first, second or third read.
    files_.files[name] = {test_support::Pattern(static_cast<std::size_t>(i % 3) * kBlockBytes + 5), i % 3};
    names.push_back(name);
  }
  auto outcomes = Run(names);  // checks the pool, the files and the hash objects
  ASSERT_EQ(outcomes.size(), names.size());
  for (const auto& o : outcomes) EXPECT_TRUE(o.readFailed && !o.openFailed) << o.name;
}

// 20,000 files of distinct content through two blocks, a few of several chunks,
// every 7th failing at some read, every 11th missing: each reported exactly
// once, in name order among the opened ones, with the digest of its own bytes.
TEST_F(Workers, TwentyThousandFilesThroughTwoBlocks) {
  constexpr int kFiles = 20000;
  std::vector<std::u16string> names;
  for (int i = 0; i < kFiles; ++i) {
    if (i % 11 == 5) {  // never created: an open failure
      names.push_back(Numbered(i));
      continue;
    }
    std::size_t size = static_cast<std::size_t>(i * 7919 % 3001);
    if (i % 2500 == 1) size += static_cast<std::size_t>(i % 3 + 1) * kBlockBytes;
    names.push_back(AddNumbered(i, size, i % 7 == 3 ? static_cast<int>(size / kBlockBytes) : -1));
  }
  auto outcomes = Run(names);  // checks the pool, the files and the hash objects
  ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kFiles));
  ExpectEachAsAdded(outcomes);
  std::vector<int> opened;
  for (const Outcome& o : outcomes) {
    if (!o.openFailed) opened.push_back(std::stoi(o.name));
  }
  EXPECT_TRUE(std::is_sorted(opened.begin(), opened.end()));
}

// Three lanes over files of every shape, some failing to read and some
// missing: each file hashed whole by one lane, every lane at work, nothing lost.
// Files known at open to fit one block are read into the lowest
// kSmallFileBlocks blocks, however far the reader runs ahead of its lane.
TEST_F(Workers, SmallFilesStayInTheLowestBlocks) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back(AddNumbered(i, 1024 * 1024, -1));  // too large for the reader to hash
    files_.files[names.back()].mode = platform::ReadMode::DropBehind;  // its size known at open
  }
  ExpectEachAsAdded(Run(names, kPoolRequestBytes));
  EXPECT_GT(regions_.blocksWritten, 0u);
  EXPECT_LE(regions_.blocksWritten, kSmallFileBlocks);
}

TEST_F(Workers, SeveralLanesHashEachFileWhole) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 300; ++i) {
    if (i % 13 == 5) {  // never created: an open failure
      names.push_back(Numbered(i));
      continue;
    }
    std::size_t size = static_cast<std::size_t>(i % 4) * kBlockBytes + static_cast<std::size_t>(i * 37 % 1000);
    names.push_back(AddNumbered(i, size, i % 11 == 3 ? static_cast<int>(size / kBlockBytes) : -1));
  }
  auto outcomes = Run(names, 4 * kPoolMinimumBytes, nullptr, 3);  // checks the pool, the files and the hash objects
  ASSERT_EQ(outcomes.size(), names.size());
  ExpectEachAsAdded(outcomes);
  EXPECT_EQ(files_.openers.size(), 3u) << "not every lane's reader opened files";
}

// Three lanes with room for one open file at a time: a reader that finds none
// waits for another's file to close, so every file is hashed. With no room at
// all, no file of the run is open to wait for: each fails to open.
TEST_F(Workers, ReadersShortOfDescriptorsWaitForAnotherFileToClose) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 60; ++i) {
    names.push_back(AddNumbered(i, static_cast<std::size_t>(i % 3) * kBlockBytes + static_cast<std::size_t>(i), -1));
  }
  files_.openLimit = 1;
  ExpectEachAsAdded(Run(names, 8 * kBlockBytes, nullptr, 3));  // checks the pool, the files and the hash objects
  files_.openLimit = 0;
  for (const Outcome& o : Run(names, 8 * kBlockBytes, nullptr, 3)) EXPECT_TRUE(o.openFailed) << o.name;
}

// Files read uncached have a second read in flight: the second reader reads
// the block after the reader's, by position. A refused positional read is
// made again by the reader; a failing one fails the file; blocks, handles
// and hash objects all come back (Run), with one lane and with two.
TEST_F(Workers, ASecondReaderReadsAheadOnUncachedFiles) {
  const struct {
    const char* what;
    std::size_t blocks;  // whole blocks, then 5 bytes
    int failingReadAt, refusedReadAt;
  } cases[] = {
      {"read whole", 7, -1, -1},
      {"exactly two blocks and 5 bytes", 2, -1, -1},
      {"first positional read fails", 7, 0, -1},
      {"third positional read fails", 7, 2, -1},
      {"second positional read refused", 7, -1, 1},
  };
  for (std::size_t lanes : {1, 2}) {
    std::vector<std::u16string> names;
    const int first = static_cast<int>(lanes) * 1000;  // the files of this round
    int i = first;
    for (const auto& c : cases) {
      names.push_back(AddNumbered(i, c.blocks * kBlockBytes + 5, -1));
      FakeFile& f = files_.files[names.back()];
      f.failingReadAt = c.failingReadAt;
      f.refusedReadAt = c.refusedReadAt;
      f.mode = platform::ReadMode::Direct;
      names.push_back(AddNumbered(500 + i++, 1000, -1));  // a small file between
    }
    auto outcomes = Run(names, 8 * kBlockBytes, nullptr, lanes);
    ASSERT_EQ(outcomes.size(), names.size());
    // Whether the second reader had a free block for a read ahead depends on
    // the lanes' pace; a file fails exactly when its failing read was made.
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      const std::string name = std::to_string(first + static_cast<int>(n));
      const FakeFile& f = files_.files[Numbered(first + static_cast<int>(n))];
      if (cases[n].failingReadAt >= 0 && f.readsAt > cases[n].failingReadAt) added_[name] = "";
    }
    ExpectEachAsAdded(outcomes);
    // The first file of a one-lane run finds the pool free: it has a read ahead.
    if (lanes == 1) {
      EXPECT_GT(files_.files[Numbered(first)].readsAt, 0);
    }
  }
}

// Results that arrive out of order are written in the order the files were named.
TEST_F(Workers, TheCollectorWritesResultsInTheOrderNamed) {
  Pipeline pipeline;
  for (const char16_t* name : {u"a", u"b", u"c", u"d"}) QueueComputeJob(pipeline, name, false);
  std::vector<std::unique_ptr<Job>> jobs;
  while (std::unique_ptr<Job> job = pipeline.board.Take()) jobs.push_back(std::move(job));
  ASSERT_EQ(jobs.size(), 4u);
  for (std::size_t i : {2, 0, 3, 1}) {
    ResultMessage result;
    result.kind = i == 3 ? ResultKind::OpenFailed : ResultKind::Digest;
    result.failure = {2, platform::ErrorKind::Missing};
    std::memcpy(result.digest, BytesOfHex(HexOf("abc")).data(), DigestBytes);
    result.job = std::move(jobs[i]);
    PostResult(pipeline.results, std::move(result));
    if (i == 3) EndIntake(pipeline);  // the end of intake may come before the last results
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ProgressCounts counts;
  EXPECT_EQ(RunCollector(pipeline.results, pipeline.window, counts), ExitStatus::Failure);  // d failed to open
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            HexOf("abc") + " *a\n" + HexOf("abc") + " *b\n" + HexOf("abc") + " *c\n");
  EXPECT_EQ(err, Tool() + ": d: No such file or directory\n");
}

// A read failure keeps its cause up to the message, whichever reader met it:
// a range another program has locked is "in use", in a check "FAILED read".
TEST_F(Workers, AReadFailureKeepsItsCause) {
  files_.files[u"locked"] = {test_support::Pattern(3 * 1024 * 1024), 1};
  files_.files[u"locked"].failureKind = platform::ErrorKind::InUse;
  files_.files[u"ahead"] = {test_support::Pattern(7 * 1024 * 1024), -1, platform::ReadMode::Direct, 0};
  files_.files[u"ahead"].failureKind = platform::ErrorKind::InUse;
  files_.files[u"broken"] = {"abc", 0};
  auto outcomes = Run({u"locked", u"ahead", u"broken"}, 8 * kBlockBytes);
  ASSERT_EQ(outcomes.size(), 3u);
  for (const Outcome& o : outcomes) EXPECT_TRUE(o.readFailed) << o.name;
  EXPECT_EQ(outcomes[0].failure, platform::ErrorKind::InUse);
  EXPECT_EQ(outcomes[1].failure, platform::ErrorKind::InUse) << "met by the second reader";
  EXPECT_EQ(outcomes[2].failure, platform::ErrorKind::ReadFailed);

  Pipeline pipeline;
  QueueComputeJob(pipeline, u"locked", false);
  QueueComputeJob(pipeline, u"broken", false);
  auto check = std::make_unique<Job>();
  check->name = u"checked";
  check->isCheck = true;
  PostJob(pipeline, std::move(check));
  const platform::ErrorKind kinds[] = {platform::ErrorKind::InUse, platform::ErrorKind::ReadFailed,
                                       platform::ErrorKind::InUse};
  for (platform::ErrorKind kind : kinds) {
    ResultMessage result;
    result.kind = ResultKind::ReadFailed;
    result.failure = {33, kind};
    result.job = pipeline.board.Take();
    PostResult(pipeline.results, std::move(result));
  }
  EndIntake(pipeline);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ProgressCounts counts;
  EXPECT_EQ(RunCollector(pipeline.results, pipeline.window, counts), ExitStatus::Failure);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "checked: FAILED read\n");
  EXPECT_EQ(err, Tool() + ": locked: The file is in use by another program\n" + Tool() +
                     ": broken: File read error\n" + Tool() + ": WARNING: 3 of 3 listed files could not be read\n");
}

TEST_F(Workers, CheckJobsCompareTheWholeDigest) {
  files_.files[u"abc"] = {"abc"};
  Job check;
  check.isCheck = true;
  std::memcpy(check.expected, BytesOfHex(HexOf("abc")).data(), DigestBytes);
  EXPECT_FALSE(Run({u"abc"}, kPoolMinimumBytes, &check).at(0).mismatch);
  check.expected[DigestBytes - 1] ^= 1;
  EXPECT_TRUE(Run({u"abc"}, kPoolMinimumBytes, &check).at(0).mismatch);
}

TEST_F(Workers, AFailedDigestReadIsAReadFailureNeverADigest) {
  files_.files[u"abc"] = {"abc"};
  files_.files[u"5MiB"] = {test_support::Pattern(5 * 1024 * 1024)};
  hashes_.failAt.getValue = 1;
  testing::internal::CaptureStderr();
  auto outcomes = Run({u"abc", u"5MiB", u"abc"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), Tool() + ": CryptGetHashParam() failed\n");
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].digest, HexOf("abc"));
  EXPECT_TRUE(outcomes[1].readFailed);
  // The files after it are not touched by the failure.
  EXPECT_EQ(outcomes[2].digest, HexOf("abc"));
}

TEST_F(Workers, HashServiceFailuresEndTheProcess) {
  files_.files[u"abc"] = {"abc"};
  files_.files[u"5MiB"] = {test_support::Pattern(5 * 1024 * 1024)};
  struct Case {
    int HashCalls::*operation;
    int failAt;
    std::string message;
  } cases[] = {
      {&HashCalls::acquire, 0, "^" + Tool() + ": CryptAcquireContext\\(\\) failed\n$"},
      {&HashCalls::create, 0, "^" + Tool() + ": CryptCreateHash\\(\\) failed\n$"},
      {&HashCalls::create, 2, "^" + Tool() + ": CryptCreateHash\\(\\) failed\n$"},
      {&HashCalls::addData, 0, "^" + Tool() + ": CryptHashData\\(\\) failed\n$"},
      // The last chunk of the 5 MiB file, after two full ones.
      {&HashCalls::addData, 3, "^" + Tool() + ": CryptHashData\\(\\) failed\n$"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    hashes_.failAt = HashCalls{};
    hashes_.calls = HashCalls{0, 0, 0, 0};
    hashes_.failAt.*c.operation = c.failAt;
    EXPECT_EXIT(Run({u"abc", u"5MiB", u"abc"}), testing::ExitedWithCode(255), c.message)
        << "failing call " << c.failAt;
  }
}

// The whole run as the programs make it, standard streams switched to files:
// a fatal fault keeps every line already written and adds nothing after its message.
TEST_F(Workers, AFatalFaultKeepsTheLinesAlreadyWritten) {
  files_.files[u"a"] = {"abc"};
  files_.files[u"b"] = {""};
  files_.files[u"c"] = {"c"};
  // Scratch names of this program's own: the tolvane and vintor unit tests run side by side.
  const std::string out = testing::TempDir() + "fault_stdout_" + test_support::Tool(),
                    err = testing::TempDir() + "fault_stderr_" + test_support::Tool();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "wb", stdout);
        std::freopen(err.c_str(), "wb", stderr);
        SwitchStandardStreams();
        WriteByteOrderMarks();
        ProgressCounts counts;
        RunParts run(SmallPool(kPoolMinimumBytes, regions_), counts, interrupts_, files_, hashes_);
        Pipeline& pipeline = run.pipeline();
        for (const char16_t* name : {u"a", u"b", u"c"}) QueueComputeJob(pipeline, name, false);
        EndIntake(pipeline);
        hashes_.failAt.create = 2;
        PrintBeforeFault(pipeline);
        run.StartFirstLane();
        RunCollector(pipeline.results, pipeline.window, counts);
      },
      testing::ExitedWithCode(255), "");
  // Linux output: UTF-8 with LF, the mark asked for as "-wbom" asks.
  EXPECT_EQ(test_support::ReadWholeFile(out),
            "\xEF\xBB\xBF" + test_support::HexOf("abc") + " *a\n" + test_support::HexOf("empty") + " *b\n");
  EXPECT_EQ(test_support::ReadWholeFile(err),
            "\xEF\xBB\xBF" + test_support::Tool() + ": CryptCreateHash() failed\n");
}

TEST(WorkerThreads, RunAtOnceAndAreWaitedFor) {
  int runs = 0;
  platform::Interrupts interrupts;
  platform::Thread thread;
  ASSERT_TRUE(thread.Start(
      interrupts,
      [&runs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++runs;
      },
      platform::kWorkerStackBytes).ok());
  thread.Join();
  EXPECT_EQ(runs, 1);
}

TEST(WorkerThreads, AStackTheSystemCannotGiveIsAStartFailure) {
  int runs = 0;
  platform::Interrupts interrupts;
  platform::Thread thread;
  EXPECT_FALSE(thread.Start(interrupts, [&runs] { ++runs; }, std::numeric_limits<std::size_t>::max() / 2).ok());
  thread.Join();  // nothing to wait for
  EXPECT_EQ(runs, 0);
}

// Lanes for the cores a cgroup's cpu.max leaves: a part of a core counts as one.
TEST(WorkerThreads, ACpuQuotaGivesItsCoresRoundedUp) {
  struct Case {
    unsigned affinity;
    std::string_view cpuMax;
    unsigned cores;
  };
  for (const Case& c : {Case{4, "max 100000\n", 4},
                        Case{4, "150000 100000\n", 2},
                        Case{4, "100000 100000\n", 1},
                        Case{4, "50000 100000\n", 1},
                        Case{8, "250000 50000", 5},
                        Case{1, "150000 100000\n", 1},   // the affinity mask allows less
                        Case{3, "800000 100000\n", 3},
                        Case{4, "", 4},                   // no cgroup file
                        Case{4, "150000\n", 4},          // malformed: no limit
                        Case{4, "x 100000\n", 4},
                        Case{4, "150000 0\n", 4},
                        Case{4, "-150000 100000\n", 4},
                        Case{0, "max 100000\n", 1}}) {
    EXPECT_EQ(platform::CoresAllowed(c.affinity, c.cpuMax), c.cores) << c.affinity << " cores, " << c.cpuMax;
  }
}

// Windows: every processor group the process may use, and a job object's
// hard CPU rate (in cycles of 10,000) as a share of the system's processors.
TEST(WorkerThreads, WindowsCoresSpanGroupsUpToAHardCpuRate) {
  const struct {
    const char* what;
    platform::WindowsProcessors p;  // affinity, group, process's groups, system, rate
    unsigned cores;
  } cases[] = {
      {"one group", {8, 8, 8, 8, 0}, 8},
      {"an affinity mask of half the group", {4, 8, 8, 8, 0}, 4},
      {"threads in two groups: no mask", {0, 64, 128, 128, 0}, 128},
      {"one group of two, unrestricted", {64, 64, 64, 128, 0}, 128},
      {"restricted on a big machine", {16, 64, 64, 128, 0}, 16},
      {"no mask and no group list", {0, 0, 0, 96, 0}, 96},
      {"nothing known", {0, 0, 0, 0, 0}, 1},
      {"half a core of 16", {16, 16, 16, 16, 313}, 1},
      {"half of 16", {16, 16, 16, 16, 5000}, 8},
      {"a quarter of 6, rounded up", {6, 6, 6, 6, 2500}, 2},
      {"the whole machine", {16, 16, 16, 16, 10000}, 16},
      {"a rate above the affinity", {4, 16, 16, 16, 5000}, 4},
      {"a rate over groups", {0, 64, 128, 128, 2500}, 32},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WindowsCoresAllowed(c.p), c.cores) << c.what;
}

}  // namespace
