#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>

Pipeline* gPipeline = nullptr;

namespace {

// Appends the message; wakes the consumer if it waits and `now` is set or
// enough is queued. The wake is given after the lock is let go.
template <typename Message>
void Post(PolledQueue<Message>& queue, const Message& message, bool now) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(queue.mutex);
    queue.items.push_back(message);
    if (queue.consumerWaits && (now || queue.items.size() >= queue.wakeCount)) {
      queue.consumerWaits = false;
      wake = true;
    }
  }
  if (wake) queue.wake.notify_one();
}

template <typename Message>
void Flush(PolledQueue<Message>& queue) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(queue.mutex);
    if (queue.consumerWaits && !queue.items.empty()) {
      queue.consumerWaits = false;
      wake = true;
    }
  }
  if (wake) queue.wake.notify_one();
}

// Moves everything queued to the consumer's side; with `wait`, waits for it.
// Both lists keep their storage, so a steady run allocates nothing here.
template <typename Message>
bool Refill(PolledQueue<Message>& queue, bool wait) {
  queue.taken.clear();
  queue.next = 0;
  std::unique_lock<std::mutex> hold(queue.mutex);
  while (queue.items.empty()) {
    if (!wait) return false;
    // A post wakes the wait; the time-out bounds every other case.
    queue.consumerWaits = true;
    queue.wake.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    queue.consumerWaits = false;
  }
  queue.items.swap(queue.taken);
  return true;
}

template <typename Message>
bool TryTake(PolledQueue<Message>& queue, Message& message) {
  if (queue.next == queue.taken.size() && !Refill(queue, false)) return false;
  message = queue.taken[queue.next++];
  return true;
}

template <typename Message>
Message Take(PolledQueue<Message>& queue) {
  if (queue.next == queue.taken.size()) Refill(queue, true);
  return queue.taken[queue.next++];
}

}  // namespace

std::unique_ptr<Pipeline> CreatePipeline() { return std::make_unique<Pipeline>(); }

void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job) {
  const std::uint32_t units = static_cast<std::uint32_t>(job->name.size());
  const std::size_t bytes = 1 + (job->isCheck ? DigestBytes : 0) + sizeof units + units * sizeof(char16_t);
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  std::deque<JobChunk>& chunks = pipeline.jobs.chunks;
  if (chunks.empty() || chunks.back().capacity - chunks.back().used < bytes) {
    JobChunk chunk;
    chunk.capacity = std::max(kJobChunkBytes, bytes);
    chunk.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(chunk.capacity);
    chunks.push_back(std::move(chunk));
  }
  JobChunk& chunk = chunks.back();
  std::uint8_t* out = chunk.bytes.get() + chunk.used;
  *out++ = job->isCheck;
  if (job->isCheck) {
    std::memcpy(out, job->expected, DigestBytes);
    out += DigestBytes;
  }
  std::memcpy(out, &units, sizeof units);
  std::memcpy(out + sizeof units, job->name.data(), units * sizeof(char16_t));
  chunk.used += bytes;
}

Job* TakeJob(Pipeline& pipeline) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  JobQueue& jobs = pipeline.jobs;
  for (;;) {
    if (jobs.chunks.empty()) return nullptr;
    if (jobs.readOffset < jobs.chunks.front().used) break;
    if (jobs.chunks.size() == 1) return nullptr;  // every job taken; later posts go on here
    jobs.chunks.pop_front();
    jobs.readOffset = 0;
  }
  const std::uint8_t* in = jobs.chunks.front().bytes.get() + jobs.readOffset;
  auto job = std::make_unique<Job>();
  job->isCheck = *in++;
  if (job->isCheck) {
    std::memcpy(job->expected, in, DigestBytes);
    in += DigestBytes;
  }
  std::uint32_t units;
  std::memcpy(&units, in, sizeof units);
  in += sizeof units;
  job->name.resize(units);
  std::memcpy(job->name.data(), in, units * sizeof(char16_t));
  jobs.readOffset = static_cast<std::size_t>(in - jobs.chunks.front().bytes.get()) + units * sizeof(char16_t);
  // From here on the job travels by pointer; the Collector adopts and frees it.
  return job.release();
}

void PostChunk(Pipeline& pipeline, const ChunkMessage& message) {
  // A full block takes a millisecond or more to hash, next to which a wake
  // costs nothing.
  Post(pipeline.hashQueue, message, message.isEnd || !message.isLast);
}
void FlushChunks(Pipeline& pipeline) { Flush(pipeline.hashQueue); }
ChunkMessage TakeChunk(Pipeline& pipeline) { return Take(pipeline.hashQueue); }
bool TryTakeChunk(Pipeline& pipeline, ChunkMessage& message) { return TryTake(pipeline.hashQueue, message); }

void PostResult(Pipeline& pipeline, const ResultMessage& message) {
  Post(pipeline.resultQueue, message, message.isEnd != 0);
}
void FlushResults(Pipeline& pipeline) { Flush(pipeline.resultQueue); }
ResultMessage TakeResult(Pipeline& pipeline) { return Take(pipeline.resultQueue); }

void DestroyPipeline(std::unique_ptr<Pipeline> pipeline) { pipeline.reset(); }
