#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <thread>

TEST(JobQueue, TakesInOrderAndReturnsNullWhenEmpty) {
  Pipeline pipeline;
  EXPECT_EQ(TakeJob(pipeline), nullptr);
  auto a = std::make_unique<Job>(), b = std::make_unique<Job>();
  Job* first = a.get();
  Job* second = b.get();
  PostJob(pipeline, std::move(a));
  PostJob(pipeline, std::move(b));
  std::unique_ptr<Job> taken{TakeJob(pipeline)};
  EXPECT_EQ(taken.get(), first);
  taken.reset(TakeJob(pipeline));
  EXPECT_EQ(taken.get(), second);
  EXPECT_EQ(TakeJob(pipeline), nullptr);
}

TEST(PolledQueue, WaitsForAPostFromAnotherThreadAndKeepsOrder) {
  Pipeline pipeline;
  Job jobs[3];
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (Job& job : jobs) {
      ResultMessage message;
      message.job = &job;
      PostResult(pipeline, message);
    }
  });
  for (Job& job : jobs) EXPECT_EQ(TakeResult(pipeline).job, &job);
  producer.join();
}

// Posts that wake at once, posts that wait for company, flushes, and takes
// that wait and that do not: every message once, in order.
TEST(PolledQueue, ManyMessagesArriveExactlyOnceUnderContention) {
  Pipeline pipeline;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      ChunkMessage message;
      message.isLast = i % 3 != 0 ? 1 : 0;
      message.byteCount = static_cast<std::uint64_t>(i);
      PostChunk(pipeline, message);
      if (i % 7 == 0) FlushChunks(pipeline);
    }
  });
  for (int i = 0; i < kCount; ++i) {
    ChunkMessage message;
    if (i % 2 == 0 || !TryTakeChunk(pipeline, message)) message = TakeChunk(pipeline);
    ASSERT_EQ(message.byteCount, static_cast<std::uint64_t>(i));
  }
  ChunkMessage none;
  EXPECT_FALSE(TryTakeChunk(pipeline, none));
  producer.join();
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
  FlushResults(pipeline);  // nothing queued: no reason to wake
  sleep(results);
  FlushResults(pipeline);
  EXPECT_TRUE(waits(results));
  ResultMessage result;
  for (std::size_t i = 1; i < kResultWakeCount; ++i) PostResult(pipeline, result);
  EXPECT_TRUE(waits(results)) << "woken before enough results were queued";
  PostResult(pipeline, result);
  EXPECT_FALSE(waits(results)) << "not woken with enough results queued";
  sleep(results);
  FlushResults(pipeline);
  EXPECT_FALSE(waits(results)) << "a flush with results queued did not wake";
  sleep(results);
  ResultMessage end;
  end.isEnd = 1;
  PostResult(pipeline, end);
  EXPECT_FALSE(waits(results)) << "the end result did not wake at once";

  HashQueue& chunks = pipeline.hashQueue;
  sleep(chunks);
  ChunkMessage last;
  last.isLast = 1;
  PostChunk(pipeline, last);
  EXPECT_TRUE(waits(chunks)) << "a lone last chunk woke";
  ChunkMessage full;  // not its file's last: a whole block to hash
  PostChunk(pipeline, full);
  EXPECT_FALSE(waits(chunks)) << "a full chunk did not wake at once";
  // With the consumer awake, nothing is signalled, and nothing is lost.
  PostChunk(pipeline, last);
  EXPECT_FALSE(waits(chunks));
  for (std::uint8_t isLast : {1, 0, 1}) EXPECT_EQ(TakeChunk(pipeline).isLast, isLast);
}

// A message that wakes nobody is still taken: the consumer looks again.
TEST(PolledQueue, AMessageThatWakesNobodyIsTakenAtTheNextLook) {
  Pipeline pipeline;
  Job job;
  std::thread producer([&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(pipeline.resultQueue.mutex);
        if (pipeline.resultQueue.consumerWaits) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ResultMessage message;
    message.job = &job;
    PostResult(pipeline, message);
  });
  EXPECT_EQ(TakeResult(pipeline).job, &job);
  producer.join();
}
