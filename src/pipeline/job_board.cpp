/*
 * Keeps the queued jobs as packed bytes and turns each back into a Job object when a reader takes
 * it. Posts append records to the back chunk, takes read them from the front at readOffset_, and
 * both report to the schedule under the same mutex, so its counts match the queue. When the
 * schedule asks for another lane, its number is picked under the lock and the thread started after
 * the lock is released.
 */
#include "pipeline/job_board.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t kRecordCheck = 1;   // a check job: the expected digest follows
constexpr std::uint8_t kRecordNarrow = 2;  // every unit of the name below 0x100: one byte each
constexpr std::uint8_t kRecordStdin = 4;   // the bytes of standard input
constexpr std::uint8_t kRecordListed = 8;  // named in a list or checksum file

// `n` seven bits a byte, low bits first; returns the bytes used.
std::size_t PackCount(std::size_t n, std::uint8_t (&out)[10]) {
  // 300 becomes 0xAC 0x02: its low seven bits, 0x2C, with 0x80 set because more follows, then 300
  // >> 7 = 2. Zero still takes one byte, and 64 bits need at most ten.
  std::size_t used = 0;
  for (;; n >>= 7) {
    out[used++] = static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    if (n <= 0x7F) return used;
  }
}

// Reads until a byte without 0x80 and leaves `in` just past it: 0xAC 0x02 gives 0x2C + (2 << 7) =
// 300.
std::size_t UnpackCount(const std::uint8_t*& in) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    n |= static_cast<std::size_t>(*in & 0x7F) << shift;
    if ((*in++ & 0x80) == 0) return n;
  }
}

// The bytes the job takes packed.
std::size_t PackedBytes(const Job& job, bool narrow, std::size_t lengthBytes, std::size_t sourceBytes) {
  return 1 + (job.isCheck ? DigestBytes : 0) + sourceBytes + lengthBytes +
         job.name.size() * (narrow ? 1 : sizeof(char16_t));
}

}  // namespace

// A job larger than kJobChunkBytes gets a chunk of its own size. The bytes start uninitialised, so
// only those below `used` may be read.
JobChunk NewChunk(std::size_t atLeast) {
  JobChunk chunk;
  chunk.capacity = std::max(kJobChunkBytes, atLeast);
  chunk.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(chunk.capacity);
  return chunk;
}

bool PackInto(const Job& job, JobChunk& chunk) {
  const std::u16string& name = job.name;
  const bool narrow = std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x100; });
  std::uint8_t length[10];  // the unit count
  const std::size_t lengthBytes = PackCount(name.size(), length);
  std::uint8_t source[10];  // a check job's checksum file
  const std::size_t sourceBytes = job.isCheck ? PackCount(job.source, source) : 0;
  const std::size_t bytes = PackedBytes(job, narrow, lengthBytes, sourceBytes);
  // An empty JobChunk has capacity 0 and each record takes at least two bytes, so the first job of
  // a new batch is refused here and PostJob makes a chunk.
  if (chunk.capacity - chunk.used < bytes) return false;
  std::uint8_t* out = chunk.bytes.get() + chunk.used;
  *out++ = static_cast<std::uint8_t>((job.isCheck ? kRecordCheck : 0) | (narrow ? kRecordNarrow : 0) |
                                     (job.fromStandardInput ? kRecordStdin : 0) | (job.listed ? kRecordListed : 0));
  // Take reads the fields in this same order: flags, digest and source for a check, unit count,
  // units.
  if (job.isCheck) out = std::copy(std::begin(job.expected), std::end(job.expected), out);
  out = std::copy(source, source + sourceBytes, out);
  out = std::copy(length, length + lengthBytes, out);
  if (narrow) {
    for (char16_t unit : name) *out++ = static_cast<std::uint8_t>(unit);
  } else {
    // memcpy because `out` may be at an odd address, unfit for char16_t access.
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
  }
  chunk.used += bytes;
  return true;
}

// Both counts at ten bytes each make the 20; a digest and two-byte units are assumed, so PackInto
// cannot fail on an empty chunk this large.
std::size_t MostBytes(const Job& job) { return 1 + DigestBytes + 20 + job.name.size() * sizeof(char16_t); }

void JobBoard::LimitLanes(std::size_t lanes) {
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_.LimitLanes(lanes);
}

std::size_t JobBoard::LaneToStart() {
  if (starter_ == nullptr || schedule_.Lanes() == 0 || !schedule_.StartsLane()) return kNoLane;
  return schedule_.LaneStarting();
}

void JobBoard::StartCountedLane(std::size_t lane) {
  const bool started = starter_->StartLane(lane);
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_.LaneStarted(started);
}

bool JobBoard::StartFirstLane() {
  std::size_t lane;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    lane = schedule_.LaneStarting();
  }
  StartCountedLane(lane);
  std::lock_guard<std::mutex> hold(mutex_);
  return schedule_.Lanes() > lane;
}

void JobBoard::AfterPosting(std::unique_lock<std::mutex>& hold, std::size_t posted) {
  const std::size_t lane = LaneToStart();
  postedSinceWake_ += posted;
  const bool wake = WakesWaitingReader(readersWaiting_, postedSinceWake_);
  if (wake) postedSinceWake_ = 0;
  // Unlocked first, so that a woken reader does not run straight into a held mutex, and
  // StartCountedLane can lock it again.
  hold.unlock();
  if (wake) jobQueued_.notify_one();
  if (lane != kNoLane) StartCountedLane(lane);
}

void JobBoard::Post(const Job& job) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (chunks_.empty() || !PackInto(job, chunks_.back())) {
    chunks_.push_back(NewChunk(MostBytes(job)));
    PackInto(job, chunks_.back());
  }
  schedule_.JobQueued(1);
  AfterPosting(hold, 1);
}

void JobBoard::PostBatch(JobChunk& batch, std::size_t count) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Records hold no pointers or offsets, so a whole batch can be copied behind those already in
  // the chunk.
  const bool copies = !chunks_.empty() && chunks_.back().capacity - chunks_.back().used >= batch.used;
  if (copies) {
    JobChunk& back = chunks_.back();
    std::memcpy(back.bytes.get() + back.used, batch.bytes.get(), batch.used);
    back.used += batch.used;
    batch.used = 0;  // kept for the next batch
  } else {
    chunks_.push_back(std::exchange(batch, JobChunk{}));
  }
  schedule_.JobQueued(count);
  AfterPosting(hold, count);
}

void JobBoard::WakeReaders() {
  std::unique_lock<std::mutex> hold(mutex_);
  const bool wake = readersWaiting_ != 0 && schedule_.Queued() != 0;
  postedSinceWake_ = 0;
  hold.unlock();
  if (wake) jobQueued_.notify_all();
}

std::uint64_t JobBoard::EndIntake() {
  std::uint64_t posted;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    schedule_.IntakeEnded();
    posted = schedule_.Posted();
  }
  jobQueued_.notify_all();
  return posted;
}

std::unique_ptr<Job> JobBoard::Take(std::size_t lane, bool* emptied) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (schedule_.Queued() == 0) return nullptr;
  // A used-up front chunk stays until a later job lies in another one, since Post may still append
  // to it. Queued jobs remain, so the loop ends before the deque is empty.
  for (;;) {
    if (readOffset_ < chunks_.front().used) break;
    chunks_.pop_front();  // every job of it taken; one is queued further on
    readOffset_ = 0;
  }
  const std::uint8_t* start = chunks_.front().bytes.get() + readOffset_;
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
  readOffset_ += static_cast<std::size_t>(in - start);
  job->sequence = schedule_.Taken();
  // Numbered under the same lock as the take, so InputTurns serves the "-" jobs in the order they
  // left the queue.
  if (job->fromStandardInput) job->inputTurn = inputTurnsGiven_++;
  schedule_.JobTaken(lane);
  if (emptied != nullptr) *emptied = schedule_.Queued() == 0;
  const std::size_t another = LaneToStart();
  hold.unlock();
  if (another != kNoLane) StartCountedLane(another);
  return job;
}

bool JobBoard::AwaitJobs() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    const NextJob next = schedule_.Next();
    // True is no claim on a job: another reader may take it first, and Take then returns null.
    if (next != NextJob::Wait) return next == NextJob::Take;
    ++readersWaiting_;
    jobQueued_.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    --readersWaiting_;
  }
}

bool JobBoard::ReaderHashes(std::size_t lane, std::uint64_t bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  // One lock covers both the decision and its record, so no other thread changes the schedule
  // between them.
  const bool itself = schedule_.HashesItself(lane, bytes);
  schedule_.FileRead(lane, !itself);
  return itself;
}

void JobBoard::ReaderOpenFailed(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_.FileRead(lane, false);
}

void JobBoard::FileHashed(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_.FileHashed(lane);
}

void JobBoard::DescriptorsRanOut() {
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_.DescriptorsRanOut();
}

std::size_t JobBoard::Lanes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return schedule_.Lanes();
}

bool JobBoard::TryPosted(std::uint64_t& posted, bool& final) {
  std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
  // `posted` and `final` keep their old values when the lock is busy.
  if (!hold.owns_lock()) return false;
  posted = schedule_.Posted();
  final = schedule_.IntakeOver();
  return true;
}
