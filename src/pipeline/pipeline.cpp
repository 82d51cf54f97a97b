#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/progress.h"

namespace {

// Wakes the consumer if it waits and `reason` holds; the wake is given after
// the lock is let go.
template <typename Queue>
void WakeIfWaiting(Queue& queue, std::unique_lock<std::mutex>& hold, bool reason) {
  const bool wake = queue.consumerWaits && reason;
  if (wake) queue.consumerWaits = false;
  hold.unlock();
  if (wake) queue.wake.notify_one();
}

// Appends the message; wakes the consumer if it waits and `now` is set or
// enough is queued.
template <typename Queue, typename Message>
void Post(Queue& queue, Message message, bool now) {
  std::unique_lock<std::mutex> hold(queue.mutex);
  queue.items.push_back(std::move(message));
  WakeIfWaiting(queue, hold, now || queue.items.size() >= Queue::kWakeCount);
}

template <typename Queue>
void Flush(Queue& queue) {
  std::unique_lock<std::mutex> hold(queue.mutex);
  WakeIfWaiting(queue, hold, !queue.items.empty());
}

// Moves everything queued to the consumer's side, waiting for it if need be;
// `runsDry` is called once, without the lock, before the first wait. Both
// lists keep their storage, so a steady run allocates nothing here.
template <typename Queue, typename RunsDry>
void Refill(Queue& queue, RunsDry runsDry) {
  queue.taken.clear();
  queue.next = 0;
  std::unique_lock<std::mutex> hold(queue.mutex);
  if (queue.items.empty()) {
    hold.unlock();
    runsDry();
    hold.lock();
  }
  while (queue.items.empty()) {
    queue.consumerWaits = true;
    queue.wake.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    queue.consumerWaits = false;
  }
  queue.items.swap(queue.taken);
}

template <typename Queue, typename RunsDry>
auto Take(Queue& queue, RunsDry runsDry) {
  if (queue.next == queue.taken.size()) Refill(queue, runsDry);
  return std::move(queue.taken[queue.next++]);
}

// Runs outside jobMutex: a lane's threads start while the others go on.
void StartCountedLane(Pipeline& pipeline, std::size_t lane) {
  const bool started = pipeline.lanes->StartLane(lane);
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  pipeline.schedule.LaneStarted(started);
}

constexpr std::size_t kNoLane = SIZE_MAX;

// The lane to start now, if any; jobMutex is held. None before the first
// lane has started (StartFirstLane): intake may queue jobs ahead of it.
std::size_t LaneToStart(Pipeline& pipeline) {
  if (pipeline.lanes == nullptr || pipeline.schedule.Lanes() == 0 || !pipeline.schedule.StartsLane()) return kNoLane;
  return pipeline.schedule.LaneStarting();
}

}  // namespace

std::unique_ptr<Pipeline> CreatePipeline() { return std::make_unique<Pipeline>(); }

void LimitLanes(Pipeline& pipeline, std::size_t lanes) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  pipeline.schedule.LimitLanes(lanes);
}

bool StartFirstLane(Pipeline& pipeline) {
  std::size_t lane;
  {
    std::lock_guard<std::mutex> hold(pipeline.jobMutex);
    lane = pipeline.schedule.LaneStarting();
  }
  StartCountedLane(pipeline, lane);
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  return pipeline.schedule.Lanes() > lane;
}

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

void BoundJobsInFlight(Pipeline& pipeline) { pipeline.flightBounded = true; }

namespace {

void WakeReaders(Pipeline& pipeline);

// Whether intake waits for room, for readers short of a descriptor: while it
// does, the file it holds open does not close, and they stop waiting for it.
void SetIntakeBlocked(Pipeline& pipeline, bool blocked) {
  {
    std::lock_guard<std::mutex> hold(pipeline.filesMutex);
    pipeline.intakeBlocked = blocked;
  }
  if (blocked) pipeline.fileClosed.notify_all();
}

// Whether intake, once it waited for room, may go on: one job always may,
// so a name longer than the bound still goes through; otherwise only once
// its batch fits in three quarters of the bound, so that intake wakes for
// many batches at once, not for each hand-back of the collector (a wake a
// batch cost the -l of 100,000 small files 5 % on two cores).
bool RoomToResume(const Pipeline& pipeline, std::uint64_t jobs, std::uint64_t units) {
  return pipeline.jobsInFlight == 0 || (pipeline.jobsInFlight + jobs <= kJobsInFlight - kJobsInFlight / 4 &&
                                        pipeline.unitsInFlight + units <= kNameUnitsInFlight - kNameUnitsInFlight / 4);
}

// Waits while the jobs in flight fill the bound, then counts `jobs` more.
void AwaitRoomInFlight(Pipeline& pipeline, std::uint64_t jobs, std::uint64_t units) {
  std::unique_lock<std::mutex> hold(pipeline.flightMutex);
  const bool full = pipeline.jobsInFlight != 0 && (pipeline.jobsInFlight + jobs > kJobsInFlight ||
                                                   pipeline.unitsInFlight + units > kNameUnitsInFlight);
  if (full) {
    hold.unlock();
    WakeReaders(pipeline);  // the readers have what is queued before intake waits
    SetIntakeBlocked(pipeline, true);
    hold.lock();
    pipeline.resumeJobs = jobs;
    pipeline.resumeUnits = units;
    while (!RoomToResume(pipeline, jobs, units)) {
      pipeline.intakeWaitsForRoom = true;
      pipeline.flightRoom.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    }
    pipeline.intakeWaitsForRoom = false;
    hold.unlock();
    SetIntakeBlocked(pipeline, false);
    hold.lock();
  }
  pipeline.jobsInFlight += jobs;
  pipeline.unitsInFlight += units;
}

}  // namespace

void JobsWrittenOut(Pipeline& pipeline, std::uint64_t jobs, std::uint64_t units) {
  if (!pipeline.flightBounded || jobs == 0) return;
  std::unique_lock<std::mutex> hold(pipeline.flightMutex);
  pipeline.jobsInFlight -= jobs;
  pipeline.unitsInFlight -= units;
  const bool wake = pipeline.intakeWaitsForRoom && RoomToResume(pipeline, pipeline.resumeJobs, pipeline.resumeUnits);
  hold.unlock();
  if (wake) pipeline.flightRoom.notify_one();
}

namespace {

// The bytes the job takes packed.
std::size_t PackedBytes(const Job& job, bool narrow, std::size_t lengthBytes, std::size_t sourceBytes) {
  return 1 + (job.isCheck ? DigestBytes : 0) + sourceBytes + lengthBytes +
         job.name.size() * (narrow ? 1 : sizeof(char16_t));
}

JobChunk NewChunk(std::size_t atLeast) {
  JobChunk chunk;
  chunk.capacity = std::max(kJobChunkBytes, atLeast);
  chunk.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(chunk.capacity);
  return chunk;
}

// Packs the job at the end of `chunk`; false, packing nothing, when it does
// not fit.
bool PackInto(const Job& job, JobChunk& chunk) {
  const std::u16string& name = job.name;
  const bool narrow = std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x100; });
  std::uint8_t length[10];  // the unit count
  const std::size_t lengthBytes = PackCount(name.size(), length);
  std::uint8_t source[10];  // a check job's checksum file
  const std::size_t sourceBytes = job.isCheck ? PackCount(job.source, source) : 0;
  const std::size_t bytes = PackedBytes(job, narrow, lengthBytes, sourceBytes);
  if (chunk.capacity - chunk.used < bytes) return false;
  std::uint8_t* out = chunk.bytes.get() + chunk.used;
  *out++ = static_cast<std::uint8_t>((job.isCheck ? kRecordCheck : 0) | (narrow ? kRecordNarrow : 0) |
                                     (job.fromStandardInput ? kRecordStdin : 0) | (job.listed ? kRecordListed : 0));
  if (job.isCheck) out = std::copy(std::begin(job.expected), std::end(job.expected), out);
  out = std::copy(source, source + sourceBytes, out);
  out = std::copy(length, length + lengthBytes, out);
  if (narrow) {
    for (char16_t unit : name) *out++ = static_cast<std::uint8_t>(unit);
  } else {
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
  }
  chunk.used += bytes;
  return true;
}

// The most bytes a job can take packed: a new chunk of this size holds it.
std::size_t MostBytes(const Job& job) { return 1 + DigestBytes + 20 + job.name.size() * sizeof(char16_t); }

// Wakes the waiting readers for what is queued.
void WakeReaders(Pipeline& pipeline) {
  std::unique_lock<std::mutex> hold(pipeline.jobMutex);
  const bool wake = pipeline.readersWaiting != 0 && pipeline.schedule.Queued() != 0;
  pipeline.postedSinceWake = 0;
  hold.unlock();
  if (wake) pipeline.jobQueued.notify_all();
}

// After `posted` jobs went on the queue (jobMutex held by `hold`): a waiting
// reader is woken for a few jobs at once, not for each, and a lane starts
// if the schedule asks for one.
void AfterPosting(Pipeline& pipeline, std::unique_lock<std::mutex>& hold, std::size_t posted) {
  const std::size_t lane = LaneToStart(pipeline);
  pipeline.postedSinceWake += posted;
  const bool wake = pipeline.readersWaiting != 0 && pipeline.postedSinceWake >= kJobWakeCount;
  if (wake) pipeline.postedSinceWake = 0;
  hold.unlock();
  if (wake) pipeline.jobQueued.notify_one();
  if (lane != kNoLane) StartCountedLane(pipeline, lane);
}

// Intake's batch onto the queue under one lock, once there is room for it:
// copied into the queue's back chunk where it fits, else the batch's chunk
// becomes the back chunk.
void PostBatch(Pipeline& pipeline) {
  JobChunk& batch = pipeline.intakeBatch;
  const std::size_t count = pipeline.intakeBatchJobs;
  if (count == 0) return;
  AwaitRoomInFlight(pipeline, count, pipeline.intakeBatchUnits);
  std::unique_lock<std::mutex> hold(pipeline.jobMutex);
  std::deque<JobChunk>& chunks = pipeline.jobs.chunks;
  const bool copies = !chunks.empty() && chunks.back().capacity - chunks.back().used >= batch.used;
  if (copies) {
    JobChunk& back = chunks.back();
    std::memcpy(back.bytes.get() + back.used, batch.bytes.get(), batch.used);
    back.used += batch.used;
    batch.used = 0;  // kept for the next batch
  } else {
    chunks.push_back(std::exchange(batch, JobChunk{}));
  }
  pipeline.schedule.JobQueued(count);
  AfterPosting(pipeline, hold, count);
  pipeline.intakeBatchJobs = 0;
  pipeline.intakeBatchUnits = 0;
}

}  // namespace

void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job) {
  CountPosted();
  if (pipeline.flightBounded) {
    // Intake beside the readers: jobs go on in batches, one lock for many.
    JobChunk& batch = pipeline.intakeBatch;
    if (!PackInto(*job, batch)) {
      PostBatch(pipeline);  // what was packed goes first
      if (batch.capacity - batch.used < MostBytes(*job)) batch = NewChunk(MostBytes(*job));
      PackInto(*job, batch);
    }
    ++pipeline.intakeBatchJobs;
    pipeline.intakeBatchUnits += job->name.size();
    if (pipeline.intakeBatchJobs >= kIntakeBatch) PostBatch(pipeline);
    return;
  }
  std::unique_lock<std::mutex> hold(pipeline.jobMutex);
  std::deque<JobChunk>& chunks = pipeline.jobs.chunks;
  if (chunks.empty() || !PackInto(*job, chunks.back())) {
    chunks.push_back(NewChunk(MostBytes(*job)));
    PackInto(*job, chunks.back());
  }
  pipeline.schedule.JobQueued(1);
  AfterPosting(pipeline, hold, 1);
}

void FlushJobs(Pipeline& pipeline) {
  PostBatch(pipeline);
  WakeReaders(pipeline);
}

void EndIntake(Pipeline& pipeline) {
  PostBatch(pipeline);
  ResultMessage end;
  end.kind = ResultKind::IntakeEnded;
  {
    std::lock_guard<std::mutex> hold(pipeline.jobMutex);
    pipeline.schedule.IntakeEnded();
    end.jobCount = pipeline.schedule.Posted();
  }
  CountIntakeEnded();
  pipeline.jobQueued.notify_all();
  PostResult(pipeline, std::move(end));
}

std::unique_ptr<Job> TakeJob(Pipeline& pipeline, std::size_t lane, bool* emptied) {
  std::unique_lock<std::mutex> hold(pipeline.jobMutex);
  if (pipeline.schedule.Queued() == 0) return nullptr;
  JobQueue& jobs = pipeline.jobs;
  for (;;) {
    if (jobs.readOffset < jobs.chunks.front().used) break;
    jobs.chunks.pop_front();  // every job of it taken; one is queued further on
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
  job->sequence = pipeline.schedule.Taken();
  job->lane = static_cast<std::uint32_t>(lane);
  if (job->fromStandardInput) job->inputTurn = pipeline.inputTurnsGiven++;
  pipeline.schedule.JobTaken(lane);
  if (emptied != nullptr) *emptied = pipeline.schedule.Queued() == 0;
  const std::size_t another = LaneToStart(pipeline);
  hold.unlock();
  if (another != kNoLane) StartCountedLane(pipeline, another);
  return job;
}

bool AwaitJobs(Pipeline& pipeline) {
  std::unique_lock<std::mutex> hold(pipeline.jobMutex);
  for (;;) {
    const NextJob next = pipeline.schedule.Next();
    if (next != NextJob::Wait) return next == NextJob::Take;
    ++pipeline.readersWaiting;
    pipeline.jobQueued.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    --pipeline.readersWaiting;
  }
}

bool ReaderHashes(Pipeline& pipeline, std::size_t lane, std::uint64_t bytes) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  const bool itself = pipeline.schedule.HashesItself(lane, bytes);
  pipeline.schedule.FileRead(lane, !itself);
  return itself;
}

void ReaderOpenFailed(Pipeline& pipeline, std::size_t lane) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  pipeline.schedule.FileRead(lane, false);
}

void FileHashed(Pipeline& pipeline, std::size_t lane) {
  std::lock_guard<std::mutex> hold(pipeline.jobMutex);
  pipeline.schedule.FileHashed(lane);
}

std::uint64_t DataFileOpening(Pipeline& pipeline) {
  std::lock_guard<std::mutex> hold(pipeline.filesMutex);
  ++pipeline.filesOpen;
  return pipeline.filesClosed;
}

// Counting a file from before its open, not from after, is what keeps a
// descriptor that another reader holds from going unseen: its open may have
// taken the last one and not yet returned.
//
// The wait cannot deadlock. A reader that holds a data file open is reading
// it (TakeBlock, ReadInto, Deliver) and closes it once it is read: its
// blocks come back from its own lane's digest thread, which hashes only
// that reader's chunks, and nothing in that loop waits for another reader.
// The waiting reader holds no block and no lock, and has flushed what it
// queued (RunDry) before it waits. So every file counted closes, or gives up
// its count when its own open fails, and each of those wakes the waiters:
// a close to try again, a count given up to look whether any file is still
// open. Once none is, a reader still short of a descriptor has met a limit
// that the run's own files do not explain, and its file fails. One reader
// may wait for another whose open blocks (a FIFO without a writer yet):
// then it waits as long as that open, as it would in a run of one lane.
bool DataFileNotOpened(Pipeline& pipeline, bool tooMany, std::uint64_t closedBefore) {
  if (tooMany) {
    std::lock_guard<std::mutex> hold(pipeline.jobMutex);
    pipeline.schedule.DescriptorsRanOut();
  }
  std::unique_lock<std::mutex> hold(pipeline.filesMutex);
  --pipeline.filesOpen;
  pipeline.fileClosed.notify_all();  // waiters look whether any file is still open
  while (tooMany) {
    if (pipeline.filesClosed != closedBefore) return true;
    if (pipeline.filesOpen == 0 && (!pipeline.intakeFileOpen || pipeline.intakeBlocked)) return false;
    pipeline.fileClosed.wait_for(hold, std::chrono::milliseconds(kPollMillis));
  }
  return false;
}

void IntakeFileOpening(Pipeline& pipeline) {
  std::lock_guard<std::mutex> hold(pipeline.filesMutex);
  pipeline.intakeFileOpen = true;
}

void IntakeFileClosed(Pipeline& pipeline) {
  {
    std::lock_guard<std::mutex> hold(pipeline.filesMutex);
    pipeline.intakeFileOpen = false;
    ++pipeline.filesClosed;
  }
  pipeline.fileClosed.notify_all();
}

void DataFileClosed(Pipeline& pipeline) {
  {
    std::lock_guard<std::mutex> hold(pipeline.filesMutex);
    --pipeline.filesOpen;
    ++pipeline.filesClosed;
  }
  pipeline.fileClosed.notify_all();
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

void PostChunk(Pipeline& pipeline, std::size_t lane, ChunkMessage message) {
  // A full block takes a millisecond or more to hash, next to which a wake
  // costs nothing.
  const bool now = message.kind == ChunkKind::End || message.kind == ChunkKind::Part;
  Post(pipeline.hashQueues[lane], std::move(message), now);
}
void FlushChunks(Pipeline& pipeline, std::size_t lane) { Flush(pipeline.hashQueues[lane]); }
ChunkMessage TakeChunk(Pipeline& pipeline, std::size_t lane) {
  // A lane with nothing to hash gives the collector the results it left queued.
  return Take(pipeline.hashQueues[lane], [&pipeline] { FlushResults(pipeline); });
}

void PostResult(Pipeline& pipeline, ResultMessage message) {
  const bool now = message.kind == ResultKind::IntakeEnded;
  Post(pipeline.resultQueue, std::move(message), now);
}
void FlushResults(Pipeline& pipeline) { Flush(pipeline.resultQueue); }
ResultMessage TakeResult(Pipeline& pipeline) {
  return Take(pipeline.resultQueue, [] {});
}
bool ResultAtHand(const Pipeline& pipeline) { return pipeline.resultQueue.next != pipeline.resultQueue.taken.size(); }

void DestroyPipeline(std::unique_ptr<Pipeline> pipeline) { pipeline.reset(); }
