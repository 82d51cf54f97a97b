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

TEST(PolledQueue, ManyMessagesArriveExactlyOnceUnderContention) {
  Pipeline pipeline;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      ChunkMessage message;
      message.byteCount = static_cast<std::uint64_t>(i);
      PostChunk(pipeline, message);
    }
  });
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(TakeChunk(pipeline).byteCount, static_cast<std::uint64_t>(i));
  producer.join();
}
