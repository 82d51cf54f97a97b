#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>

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

// Moves everything queued to the consumer's side, waiting for it if need be.
// Both lists keep their storage, so a steady run allocates nothing here.
template <typename Message>
void Refill(PolledQueue<Message>& queue) {
  queue.taken.clear();
  queue.next = 0;
  std::unique_lock<std::mutex> hold(queue.mutex);
  while (queue.items.empty()) {
    // A post wakes the wait; the time-out bounds every other case.
    queue.consumerWaits = true;
    queue.wake.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    queue.consumerWaits = false;
  }
  queue.items.swap(queue.taken);
}

template <typename Message>
Message Take(PolledQueue<Message>& queue) {
  if (queue.next == queue.taken.size()) Refill(queue);
  return queue.taken[queue.next++];
}

}  // namespace

Pipeline::Pipeline() {
  for (std::size_t i = 0; i < kMaxLanes; ++i) hashQueues.emplace_back(kChunkWakeCount);
}

std::unique_ptr<Pipeline> CreatePipeline() { return std::make_unique<Pipeline>(); }

namespace {

constexpr std::uint8_t kRecordCheck = 1;   // a check job: the expected digest follows
constexpr std::uint8_t kRecordNarrow = 2;  // every unit of the name below 0x100: one byte each
constexpr std::uint8_t kRecordStdin = 4;   // the bytes of standard input
constexpr std::uint8_t kRecordListed = 8;  // named in a list or checksum file

// `n` seven bits a byte, low bits first; returns the bytes used.
std::size_t PackCount(std::size_t n, std::uint8_t (&out)[10]) {
  std::size_t used = 0;
  for (;; n >>= 7) {
    out[used++] = static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    if (n <= 0x7F) return used;
  }
}

std::size_t UnpackCount(const std::uint8_t*& in) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    n |= static_cast<std::size_t>(*in & 0x7F) << shift;
    if ((*in++ & 0x80) == 0) return n;
  }
}

}  // namespace

void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job) {
  const std::u16string& name = job->name;
  const bool narrow = std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x100; });
  std::uint8_t length[10];  // the unit count
  const std::size_t lengthBytes = PackCount(name.size(), length);
  std::uint8_t source[10];  // a check job's checksum file
  const std::size_t sourceBytes = job->isCheck ? PackCount(job->source, source) : 0;
  const std::size_t bytes =
      1 + (job->isCheck ? DigestBytes : 0) + sourceBytes + lengthBytes + name.size() * (narrow ? 1 : sizeof(char16_t));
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
  *out++ = static_cast<std::uint8_t>((job->isCheck ? kRecordCheck : 0) | (narrow ? kRecordNarrow : 0) |
                                     (job->fromStandardInput ? kRecordStdin : 0) | (job->listed ? kRecordListed : 0));
  if (job->isCheck) out = std::copy(std::begin(job->expected), std::end(job->expected), out);
  out = std::copy(source, source + sourceBytes, out);
  out = std::copy(length, length + lengthBytes, out);
  if (narrow) {
    for (char16_t unit : name) *out++ = static_cast<std::uint8_t>(unit);
  } else {
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
  }
  chunk.used += bytes;
  ++pipeline.jobsPosted;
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
  const std::uint8_t* start = jobs.chunks.front().bytes.get() + jobs.readOffset;
  const std::uint8_t* in = start;
  const std::uint8_t flags = *in++;
  auto job = std::make_unique<Job>();
  job->isCheck = (flags & kRecordCheck) != 0;
  job->fromStandardInput = (flags & kRecordStdin) != 0;
  job->listed = (flags & kRecordListed) != 0;
  if (job->isCheck) {
    std::copy(in, in + DigestBytes, job->expected);
    in += DigestBytes;
    job->source = static_cast<std::uint32_t>(UnpackCount(in));
  }
  const std::size_t units = UnpackCount(in);
  job->name.resize(units);
  if ((flags & kRecordNarrow) != 0) {
    std::copy(in, in + units, job->name.begin());
    in += units;
  } else {
    std::memcpy(job->name.data(), in, units * sizeof(char16_t));
    in += units * sizeof(char16_t);
  }
  jobs.readOffset += static_cast<std::size_t>(in - start);
  job->sequence = pipeline.jobsTaken++;
  if (job->fromStandardInput) job->inputTurn = pipeline.inputTurnsGiven++;
  // From here on the job travels by pointer; the Collector adopts and frees it.
  return job.release();
}

void AwaitStandardInput(Pipeline& pipeline, const Job& job) {
  std::unique_lock<std::mutex> hold(pipeline.inputMutex);
  pipeline.inputTurnTaken.wait(hold, [&] { return pipeline.inputTurnNow == job.inputTurn; });
}

void FinishStandardInput(Pipeline& pipeline) {
  {
    std::lock_guard<std::mutex> hold(pipeline.inputMutex);
    ++pipeline.inputTurnNow;
  }
  pipeline.inputTurnTaken.notify_all();
}

void PostChunk(Pipeline& pipeline, std::size_t lane, const ChunkMessage& message) {
  // A full block takes a millisecond or more to hash, next to which a wake
  // costs nothing.
  Post(pipeline.hashQueues[lane], message, message.kind == ChunkKind::End || message.kind == ChunkKind::Part);
}
void FlushChunks(Pipeline& pipeline) {
  for (std::size_t lane = 0; lane < pipeline.laneCount; ++lane) Flush(pipeline.hashQueues[lane]);
}
ChunkMessage TakeChunk(Pipeline& pipeline, std::size_t lane) { return Take(pipeline.hashQueues[lane]); }

void PostResult(Pipeline& pipeline, const ResultMessage& message) {
  Post(pipeline.resultQueue, message, message.kind == ResultKind::End);
}
ResultMessage TakeResult(Pipeline& pipeline) { return Take(pipeline.resultQueue); }

void DestroyPipeline(std::unique_ptr<Pipeline> pipeline) { pipeline.reset(); }
