#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Jobs are kept packed while queued: each comes back once, in order, with
// every field, across chunk boundaries, for names of any length.
TEST(JobQueue, GivesBackEveryJobInOrderWithItsFields) {
  Pipeline pipeline;
  EXPECT_EQ(TakeJob(pipeline), nullptr);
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
    PostJob(pipeline, std::move(job));
  };
  std::uint64_t taken = 0;
  auto take = [&](std::size_t i) {
    std::unique_ptr<Job> job = TakeJob(pipeline);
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
  EXPECT_EQ(TakeJob(pipeline), nullptr);
  // Posts after the queue ran empty are taken too.
  post(3);
  post(2);
  take(3);
  take(2);
  EXPECT_EQ(TakeJob(pipeline), nullptr);
}

TEST(PolledQueue, WaitsForAPostFromAnotherThreadAndKeepsOrder) {
  Pipeline pipeline;
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::uint64_t i = 0; i < 3; ++i) {
      ResultMessage message;
      message.job = std::make_unique<Job>();
      message.job->sequence = i;
      PostResult(pipeline, std::move(message));
    }
    FlushResults(pipeline);  // as a producer does before it waits
  });
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(TakeResult(pipeline).job->sequence, i);
  producer.join();
}

// Posts that wake at once, posts that wait for company, flushes, and takes
// that find messages queued or wait for them: every message once, in order.
TEST(PolledQueue, ManyMessagesArriveExactlyOnceUnderContention) {
  Pipeline pipeline;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      ChunkMessage message;
      message.kind = i % 3 != 0 ? ChunkKind::Last : ChunkKind::Part;
      message.byteCount = static_cast<std::uint64_t>(i);
      PostChunk(pipeline, 0, std::move(message));
      if (i % 7 == 0) FlushChunks(pipeline, 0);
    }
  });
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(TakeChunk(pipeline, 0).byteCount, static_cast<std::uint64_t>(i));
  }
  producer.join();
  HashQueue& queue = pipeline.hashQueues[0];
  std::lock_guard<std::mutex> hold(queue.mutex);
  EXPECT_TRUE(queue.items.empty() && queue.next == queue.taken.size()) << "a message left over";
}

// Whether a post or a flush wakes a consumer that waits, read from the flag
// that the consumer sets before it waits and the waker clears.
TEST(PolledQueue, WakesAWaitingConsumerOnlyWhenThereIsReason) {
  Pipeline pipeline;
  auto waits = [](auto& queue) {
    std::lock_guard<std::mutex> hold(queue.mutex);
    return queue.consumerWaits;
  };
  auto sleep = [](auto& queue) {
    std::lock_guard<std::mutex> hold(queue.mutex);
    queue.consumerWaits = true;
  };
  ResultQueue& results = pipeline.resultQueue;
  sleep(results);
  for (std::size_t i = 1; i < kResultWakeCount; ++i) PostResult(pipeline, ResultMessage());
  EXPECT_TRUE(waits(results)) << "woken before enough results were queued";
  PostResult(pipeline, ResultMessage());
  EXPECT_FALSE(waits(results)) << "not woken with enough results queued";
  sleep(results);
  EndIntake(pipeline);
  EXPECT_FALSE(waits(results)) << "the end of intake did not wake at once";
  sleep(results);
  FlushResults(pipeline);
  EXPECT_FALSE(waits(results)) << "a flush with results queued did not wake";

  HashQueue& chunks = pipeline.hashQueues[0];
  sleep(chunks);
  FlushChunks(pipeline, 0);
  EXPECT_TRUE(waits(chunks)) << "a flush with nothing queued woke";
  auto last = [] {
    ChunkMessage message;
    message.kind = ChunkKind::Last;
    return message;
  };
  PostChunk(pipeline, 0, last());
  EXPECT_TRUE(waits(chunks)) << "a lone last chunk woke";
  FlushChunks(pipeline, 0);
  EXPECT_FALSE(waits(chunks)) << "a flush with chunks queued did not wake";
  sleep(chunks);
  PostChunk(pipeline, 0, ChunkMessage());  // not its file's last: a whole block to hash
  EXPECT_FALSE(waits(chunks)) << "a full chunk did not wake at once";
  // With the consumer awake, nothing is signalled, and nothing is lost.
  PostChunk(pipeline, 0, last());
  EXPECT_FALSE(waits(chunks));
  for (ChunkKind kind : {ChunkKind::Last, ChunkKind::Part, ChunkKind::Last}) EXPECT_EQ(TakeChunk(pipeline, 0).kind, kind);
}

// A message that wakes nobody on its own is taken once its producer, about
// to wait, flushes: no look on a timer is needed.
TEST(PolledQueue, AMessageThatWakesNobodyIsTakenOnceItsProducerRunsDry) {
  Pipeline pipeline;
  std::thread producer([&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(pipeline.resultQueue.mutex);
        if (pipeline.resultQueue.consumerWaits) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ResultMessage message;
    message.job = std::make_unique<Job>();
    message.job->sequence = 7;
    PostResult(pipeline, std::move(message));
    FlushResults(pipeline);
  });
  EXPECT_EQ(TakeResult(pipeline).job->sequence, 7u);
  producer.join();
}

// A lane about to wait for chunks has run dry: the collector, asleep with
// fewer results queued than wake it, is woken for them.
TEST(PolledQueue, ALaneThatRunsDryWakesTheCollector) {
  Pipeline pipeline;
  {
    std::lock_guard<std::mutex> hold(pipeline.resultQueue.mutex);
    pipeline.resultQueue.consumerWaits = true;
  }
  PostResult(pipeline, ResultMessage());
  auto collectorWaits = [&] {
    std::lock_guard<std::mutex> hold(pipeline.resultQueue.mutex);
    return pipeline.resultQueue.consumerWaits;
  };
  ASSERT_TRUE(collectorWaits()) << "one result woke the collector";
  std::thread lane([&] { EXPECT_EQ(TakeChunk(pipeline, 0).kind, ChunkKind::End); });
  for (int i = 0; i < 2000 && collectorWaits(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(collectorWaits()) << "the lane ran dry without waking the collector";
  ChunkMessage end;
  end.kind = ChunkKind::End;
  PostChunk(pipeline, 0, std::move(end));
  lane.join();
}

// Intake beside the collector waits while the jobs in flight fill the bound,
// by count or by the units of their names, and goes on once its batch fits in
// three quarters of the bound, not for every hand-back; a name longer than the
// whole bound still goes through alone.
TEST(JobsInFlight, IntakeWaitsForRoomAndGoesOnAsResultsGoOut) {
  struct Case {
    const char* what;
    std::vector<std::size_t> nameUnits;  // the jobs posted, in order
    std::size_t fit;                     // how many go in before the next waits
    std::size_t notEnough;               // written out first: the next still waits
    std::size_t enough;                  // written out next: it goes on
  };
  const std::size_t half = static_cast<std::size_t>(kNameUnitsInFlight / 2);
  const std::size_t quarter = static_cast<std::size_t>(kJobsInFlight / 4);
  const std::vector<Case> cases = {
      {"by count", std::vector<std::size_t>(kJobsInFlight + 1, 1), kJobsInFlight, quarter, 1},
      {"by the units of the names", {half, half / 2, half / 2, 1}, 3, 0, 1},
      {"a name longer than the bound", {kNameUnitsInFlight + 1, 1}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipeline pipeline;
    BoundJobsInFlight(pipeline);
    std::atomic<std::size_t> posted{0};
    std::thread intake([&] {
      for (std::size_t units : c.nameUnits) {
        auto job = std::make_unique<Job>();
        job->name.assign(units, u'n');
        PostJob(pipeline, std::move(job));
        FlushJobs(pipeline);  // onto the queue now, not with a batch
        ++posted;
      }
    });
    const auto settle = [&](std::size_t until) {
      for (int waited = 0; waited < 1000 && posted < until; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    settle(c.fit);
    EXPECT_EQ(posted, c.fit) << "the next job waits for room";
    std::size_t out = 0;  // the first jobs go out, in order
    const auto writeOut = [&](std::size_t jobs) {
      std::uint64_t units = 0;
      for (std::size_t i = out; i < out + jobs; ++i) units += c.nameUnits[i];
      JobsWrittenOut(pipeline, jobs, units);
      out += jobs;
    };
    if (c.notEnough != 0) {
      writeOut(c.notEnough);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(posted, c.fit) << "too little room yet";
    }
    writeOut(c.enough);
    intake.join();
    EXPECT_EQ(posted, c.nameUnits.size());
  }
}
