// Jobs, messages and the three queues that hand work between the threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/digest_profile.h"

inline constexpr int kPollMillis = 20;

// Stack for each worker thread. Their deepest paths use about 8 KiB of it,
// thread-local storage included; the rest is margin.
inline constexpr std::size_t kWorkerStackBytes = 64 * 1024;

struct Block;

// One file to hash. Created by the main thread and owned by the job queue;
// from TakeJob on it travels as a plain pointer in the messages about its
// file, and the Collector adopts and frees it with the file's one result.
struct Job {
  std::u16string name;
  std::uint8_t isCheck = 0;
  std::uint8_t expected[DigestBytes] = {};
  platform::HashObjectPtr hashHandle;  // digest thread only
};

struct ChunkMessage {
  std::uint8_t isEnd = 0;
  std::uint8_t isLast = 0;
  std::uint8_t readFailed = 0;
  Block* block = nullptr;
  std::uint64_t byteCount = 0;
  Job* job = nullptr;
};

struct ResultMessage {
  std::uint8_t isEnd = 0;
  std::uint8_t openFailed = 0;
  std::uint8_t readFailed = 0;
  std::uint8_t mismatch = 0;
  std::uint8_t digest[DigestBytes] = {};
  Job* job = nullptr;
};

// An event that stays set until one wait consumes it.
struct AutoResetEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool set = false;
};

void SignalEvent(AutoResetEvent& event);
// Returns once the event is set (consuming it) or `millis` have passed.
void AwaitEvent(AutoResetEvent& event, int millis);

template <typename Message>
struct PolledQueue {
  std::mutex mutex;
  AutoResetEvent event;
  std::deque<Message> items;
};

using HashQueue = PolledQueue<ChunkMessage>;
using ResultQueue = PolledQueue<ResultMessage>;

struct Pipeline {
  std::mutex jobMutex;
  std::deque<std::unique_ptr<Job>> jobs;
  HashQueue hashQueue;
  ResultQueue resultQueue;
};

extern Pipeline* gPipeline;

std::unique_ptr<Pipeline> CreatePipeline();
void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job);
// The front job, now carried by pointer (see Job); null when the queue is
// empty. Never waits.
Job* TakeJob(Pipeline& pipeline);
void PostChunk(Pipeline& pipeline, const ChunkMessage& message);
ChunkMessage TakeChunk(Pipeline& pipeline);  // waits as long as it takes
void PostResult(Pipeline& pipeline, const ResultMessage& message);
ResultMessage TakeResult(Pipeline& pipeline);  // waits as long as it takes
// Frees the pipeline with any job still queued.
void DestroyPipeline(std::unique_ptr<Pipeline> pipeline);
