#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "pipeline/block_pool.h"
#include "pipeline/digest_thread.h"
#include "support/fake_hashes.h"
#include "support/queue_probe.h"


// Jobs are kept packed while queued: each comes back once, in order, with
// every field, across chunk boundaries, for names of any length.
TEST(JobQueue, GivesBackEveryJobInOrderWithItsFields) {
  JobBoard board;
  EXPECT_EQ(board.Take(), nullptr);
  // Units up to 0xFF are kept one byte each, any other in two: a lone
  // surrogate and a zero unit are units like any other.
  std::vector<std::u16string> names = {u"a", u"", std::u16string(kJobChunkBytes, u'L'),
                                       std::u16string{char16_t{0xD800}, u'x', char16_t{0}, u'y'},
                                       std::u16string{char16_t{0xFF}, u'a'}, std::u16string{u'a', char16_t{0x100}},
                                       std::u16string(127, u'7'), std::u16string(128, char16_t{0x2028})};
  for (int i = 0; i < 20000; ++i) names.push_back(u"name " + std::u16string(static_cast<std::size_t>(i % 300), u'n'));
  auto post = [&](std::size_t i) {
    auto job = std::make_unique<Job>();
    job->name = names[i];
    job->isCheck = i % 2 == 1;
    if (job->isCheck) std::fill(std::begin(job->expected), std::end(job->expected), static_cast<std::uint8_t>(i));
    board.Post(*job);
  };
  std::uint64_t taken = 0;
  auto take = [&](std::size_t i) {
    std::unique_ptr<Job> job = board.Take();
    ASSERT_NE(job, nullptr) << i;
    EXPECT_EQ(job->name, names[i]) << i;
    EXPECT_EQ(job->isCheck, i % 2 == 1) << i;
    std::uint8_t expected[DigestBytes] = {};
    if (i % 2) std::fill(std::begin(expected), std::end(expected), static_cast<std::uint8_t>(i));
    EXPECT_EQ(std::memcmp(job->expected, expected, DigestBytes), 0) << i;
    EXPECT_EQ(job->sequence, taken++) << i;
  };
  for (std::size_t i = 0; i < names.size(); ++i) post(i);
  for (std::size_t i = 0; i < names.size(); ++i) take(i);
  EXPECT_EQ(board.Take(), nullptr);
  // Posts after the queue ran empty are taken too.
  post(3);
  post(2);
  take(3);
  take(2);
  EXPECT_EQ(board.Take(), nullptr);
}

TEST(PolledQueue, WaitsForAPostFromAnotherThreadAndKeepsOrder) {
  ResultQueue results;
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::uint64_t i = 0; i < 3; ++i) {
      ResultMessage message;
      message.job = std::make_unique<Job>();
      message.job->sequence = i;
      PostResult(results, std::move(message));
    }
    results.Flush();  // as a producer does before it waits
  });
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(results.Take().job->sequence, i);
  producer.join();
}

// Posts that wake at once, posts that wait for company, flushes, and takes
// that find messages queued or wait for them: every message once, in order.
TEST(PolledQueue, ManyMessagesArriveExactlyOnceUnderContention) {
  HashQueue queue;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      ChunkMessage message;
      message.kind = i % 3 != 0 ? ChunkKind::Last : ChunkKind::Part;
      message.byteCount = static_cast<std::uint64_t>(i);
      PostChunk(queue, std::move(message));
      if (i % 7 == 0) queue.Flush();
    }
  });
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(queue.Take().byteCount, static_cast<std::uint64_t>(i));
  }
  producer.join();
  EXPECT_TRUE(PolledQueueProbe::Empty(queue)) << "a message left over";
}

// Whether a post or a flush wakes a consumer that waits, read from the flag
// that the consumer sets before it waits and the waker clears.
TEST(PolledQueue, WakesAWaitingConsumerOnlyWhenThereIsReason) {
  Pipeline pipeline;
  auto waits = [](auto& queue) { return PolledQueueProbe::Waits(queue); };
  auto sleep = [](auto& queue) { PolledQueueProbe::Sleep(queue); };
  ResultQueue& results = pipeline.results;
  sleep(results);
  for (std::size_t i = 1; i < kResultWakeCount; ++i) PostResult(results, ResultMessage());
  EXPECT_TRUE(waits(results)) << "woken before enough results were queued";
  PostResult(results, ResultMessage());
  EXPECT_FALSE(waits(results)) << "not woken with enough results queued";
  sleep(results);
  EndIntake(pipeline);
  EXPECT_FALSE(waits(results)) << "the end of intake did not wake at once";
  sleep(results);
  results.Flush();
  EXPECT_FALSE(waits(results)) << "a flush with results queued did not wake";

  HashQueue& chunks = pipeline.hashQueues[0];
  sleep(chunks);
  chunks.Flush();
  EXPECT_TRUE(waits(chunks)) << "a flush with nothing queued woke";
  auto last = [] {
    ChunkMessage message;
    message.kind = ChunkKind::Last;
    return message;
  };
  PostChunk(chunks, last());
  EXPECT_TRUE(waits(chunks)) << "a lone last chunk woke";
  chunks.Flush();
  EXPECT_FALSE(waits(chunks)) << "a flush with chunks queued did not wake";
  sleep(chunks);
  PostChunk(chunks, ChunkMessage());  // not its file's last: a whole block to hash
  EXPECT_FALSE(waits(chunks)) << "a full chunk did not wake at once";
  // With the consumer awake, nothing is signalled, and nothing is lost.
  PostChunk(chunks, last());
  EXPECT_FALSE(waits(chunks));
  for (ChunkKind kind : {ChunkKind::Last, ChunkKind::Part, ChunkKind::Last}) EXPECT_EQ(chunks.Take().kind, kind);
}

// A message that wakes nobody on its own is taken once its producer, about
// to wait, flushes: no look on a timer is needed.
TEST(PolledQueue, AMessageThatWakesNobodyIsTakenOnceItsProducerRunsDry) {
  ResultQueue results;
  std::thread producer([&] {
    while (!PolledQueueProbe::Waits(results)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ResultMessage message;
    message.job = std::make_unique<Job>();
    message.job->sequence = 7;
    PostResult(results, std::move(message));
    results.Flush();
  });
  EXPECT_EQ(results.Take().job->sequence, 7u);
  producer.join();
}

// A digest lane about to wait for chunks has run dry: the collector, asleep
// with fewer results queued than wake it, is woken for them.
TEST(PolledQueue, ALaneThatRunsDryWakesTheCollector) {
  Pipeline pipeline;
  BlockPool pool;  // no block: the lane gets none to hash
  test_support::CountingHashes hashes;
  PolledQueueProbe::Sleep(pipeline.results);
  PostResult(pipeline.results, ResultMessage());
  auto collectorWaits = [&] { return PolledQueueProbe::Waits(pipeline.results); };
  ASSERT_TRUE(collectorWaits()) << "one result woke the collector";
  std::thread lane([&] { RunDigest(pipeline.hashQueues[0], pipeline.results, pipeline.board, 0, pool, hashes); });
  for (int i = 0; i < 2000 && collectorWaits(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(collectorWaits()) << "the lane ran dry without waking the collector";
  ChunkMessage end;
  end.kind = ChunkKind::End;
  PostChunk(pipeline.hashQueues[0], std::move(end));
  lane.join();
}

// Intake beside the collector waits for room in the window and is woken by
// the collector's hand-back, across threads: three windows' worth of jobs go
// through one at a time, and the window never holds more than its bound
// (WindowFull and WindowResumes themselves are rows of the schedule's table).
TEST(IntakeWindow, IntakeWaitingForRoomIsWokenByTheCollector) {
  Pipeline pipeline;
  pipeline.window.Bound();
  const std::uint64_t total = 3 * kJobsInFlight;
  std::atomic<std::uint64_t> posted{0};
  std::thread intake([&] {
    for (std::uint64_t i = 0; i < total; ++i) {
      auto job = std::make_unique<Job>();
      job->name = u"n";
      PostJob(pipeline, std::move(job));
      ++posted;
    }
    EndIntake(pipeline);
  });
  // As the readers and the collector do: each job taken, then written out.
  std::uint64_t out = 0;
  while (pipeline.board.AwaitJobs()) {
    while (std::unique_ptr<Job> job = pipeline.board.Take()) {
      // Up to a batch of jobs is packed before it is counted in the window.
      EXPECT_LE(posted, out + kJobsInFlight + kIntakeBatch) << "the window held more than its bound";
      pipeline.window.Release(InFlight{1, job->name.size()});
      ++out;
    }
  }
  intake.join();
  EXPECT_EQ(out, total);
}
