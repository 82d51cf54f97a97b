// Jobs, messages and the three queues that hand work between the threads.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/digest_profile.h"
#include "platform/file.h"
#include "platform/hash.h"

#include "pipeline/schedule.h"

// How long a waiting thread sleeps before it looks again without being woken.
// Nothing needs it to make progress: every wait is ended by the thread that
// makes the awaited thing (a build with TOOLS_POLL_MILLIS=10000 runs every
// test at the same pace). It is a last safety net, and keeps a result seen
// when its producer blocks in an open that never returns (a FIFO).
#ifndef TOOLS_POLL_MILLIS
#define TOOLS_POLL_MILLIS 20
#endif
inline constexpr int kPollMillis = TOOLS_POLL_MILLIS;

struct Block;

// One file to hash. Made by TakeJob from its packed form (JobQueue), then
// owned by one thread at a time: its reader; the lane that hashes it, from
// the file's first chunk on; the collector, from its result on.
struct Job {
  std::u16string name;
  bool isCheck = false;            // a check job: `expected` holds the digest to compare
  bool fromStandardInput = false;  // "-" in a compute run: the bytes of standard input
  bool listed = false;             // named in a name list or checksum file, not on the command line
  std::uint32_t source = 0;        // a check job: which checksum file listed it, from 0
  std::uint64_t sequence = 0;      // its place among the jobs taken, from 0 (TakeJob)
  std::uint64_t inputTurn = 0;     // a "-" job: its place among those taken, from 0 (TakeJob)
  std::uint32_t lane = 0;          // the digest lane whose reader took it
  std::uint8_t expected[DigestBytes] = {};
};

enum class ChunkKind : std::uint8_t {
  Part,        // a full block of the file; more follows
  Last,        // the file's last block, short or empty
  ReadFailed,  // the read failed: no block; the file's last message
  End,         // no more files
};

// A lane's files come one after another: every chunk of one file, then the
// next file's. The first chunk of a file carries its job to the lane.
struct ChunkMessage {
  ChunkKind kind = ChunkKind::Part;
  Block* block = nullptr;
  std::uint64_t byteCount = 0;
  std::unique_ptr<Job> job;       // on a file's first chunk only
  platform::SystemError failure;  // why, when ReadFailed
};

enum class ResultKind : std::uint8_t {
  Digest,       // read whole: `digest`, and for a check job `mismatch`
  OpenFailed,   // `failure` says why
  ReadFailed,   // `failure` says why
  IntakeEnded,  // no more jobs: `jobCount` results in all
};

struct ResultMessage {
  ResultKind kind = ResultKind::Digest;
  platform::SystemError failure;  // why, when OpenFailed or ReadFailed
  bool mismatch = false;
  std::uint8_t digest[DigestBytes] = {};
  std::uint64_t jobCount = 0;  // IntakeEnded: every job posted
  std::unique_ptr<Job> job;    // every other kind
};

// A first-in first-out queue with one consumer, who looks again at least
// every kPollMillis while it is empty. A post wakes the consumer only when it
// waits, and then only once the message is worth a wake on its own or
// `WakeCount` messages are queued; a producer about to wait, or to stop,
// wakes it for whatever it left queued (Flush...), so nothing waits for the
// next look. The consumer takes everything queued in one go and hands it out
// one message per take, without the lock.
template <typename Message, std::size_t WakeCount>
struct PolledQueue {
  static constexpr std::size_t kWakeCount = WakeCount;
  std::mutex mutex;
  std::condition_variable wake;
  bool consumerWaits = false;  // guarded by mutex
  std::vector<Message> items;  // posted, not yet taken; guarded by mutex
  std::vector<Message> taken;  // the consumer's, in order from `next` on
  std::size_t next = 0;
};

// A few chunks wake the digest thread (each holds a block of the pool, and
// the reader must not run out of them); results can wait for more, or for
// their producer to run dry.
inline constexpr std::size_t kChunkWakeCount = 8;
inline constexpr std::size_t kResultWakeCount = 64;
using HashQueue = PolledQueue<ChunkMessage, kChunkWakeCount>;
using ResultQueue = PolledQueue<ResultMessage, kResultWakeCount>;

// The jobs not yet taken, packed one after another in chunks: for each, a
// byte of flags, the expected digest of a check, the name's length (seven
// bits a byte) and its units, one byte each when every unit is below 0x100.
// A queued check job with a name of 20 ASCII characters costs 42 bytes
// (its Job object about 150). TakeJob builds the Job object again.
struct JobChunk {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t used = 0;
};

struct JobQueue {
  std::deque<JobChunk> chunks;
  std::size_t readOffset = 0;  // in the front chunk
};

inline constexpr std::size_t kJobChunkBytes = std::size_t{64} * 1024;

// Intake runs ahead of the output by at most this many jobs, or this many
// units of their names, posted and not yet written out (queued, being read or
// hashed, or held by the collector behind an earlier file): what a run holds
// stays bounded however long its lists are.
inline constexpr std::uint64_t kJobsInFlight = 16384;
inline constexpr std::uint64_t kNameUnitsInFlight = std::uint64_t{4} * 1024 * 1024;

// What the collector has written out and not yet handed back to intake: it
// hands it back in batches, and always before it may wait.
inline constexpr std::uint64_t kWrittenOutBatch = 1024;

// How many jobs posted wake a waiting reader.
inline constexpr std::size_t kJobWakeCount = 16;
// How many jobs intake queues under one lock.
inline constexpr std::size_t kIntakeBatch = 64;

class LaneStarter {
 public:
  virtual ~LaneStarter() = default;
  // The lane's reader.
  virtual bool StartLane(std::size_t lane) = 0;
  // The lane's digest thread, when its reader first hands a file on: a run
  // of small files read whole, which their readers hash, never needs one. False when
  // it cannot start: the reader then hashes every file of the lane itself.
  virtual bool StartDigest(std::size_t lane) = 0;
};

struct Pipeline {
  // The job queue and the schedule, under one lock: the schedule learns of
  // every job posted and taken, and of every file read and hashed.
  std::mutex jobMutex;
  std::condition_variable jobQueued;  // readers that wait while intake goes on
  std::size_t readersWaiting = 0;     // guarded by jobMutex
  std::size_t postedSinceWake = 0;    // jobs posted since a waiting reader was woken; guarded by jobMutex
  // Intake's jobs not yet queued, packed outside jobMutex (intake's own), so
  // the readers wait on the lock only for the hand-over, not for the packing.
  JobChunk intakeBatch;
  std::size_t intakeBatchJobs = 0;
  std::uint64_t intakeBatchUnits = 0;
  JobQueue jobs;                      // guarded by jobMutex
  Schedule schedule{1};               // guarded by jobMutex
  std::uint64_t inputTurnsGiven = 0;  // "-" jobs taken; guarded by jobMutex
  LaneStarter* lanes = nullptr;       // set before the first job is posted or taken
  // Standard input is read by one "-" job at a time, in the order they were
  // taken: the first reads it whole, the next finds it used up. Readers of
  // several lanes would otherwise share out its blocks.
  std::mutex inputMutex;
  std::condition_variable inputTurnTaken;
  std::uint64_t inputTurnNow = 0;  // guarded by inputMutex
  // The data files that readers have open or are opening, and how many have
  // closed: a reader that finds no descriptor left waits for one to close.
  std::mutex filesMutex;
  std::condition_variable fileClosed;
  std::size_t filesOpen = 0;      // guarded by filesMutex
  std::uint64_t filesClosed = 0;  // guarded by filesMutex; intake's files too
  // A list or checksum file that intake holds open, and whether intake waits
  // for room meanwhile (then it closes nothing until results go out).
  bool intakeFileOpen = false;  // guarded by filesMutex
  bool intakeBlocked = false;   // guarded by filesMutex
  std::array<HashQueue, kMaxLanes> hashQueues;
  ResultQueue resultQueue;
  // The jobs in flight, when intake runs beside the collector: intake waits
  // for room, which the collector gives back as it writes results out.
  std::mutex flightMutex;
  std::condition_variable flightRoom;
  bool flightBounded = false;       // set before the first job is posted
  bool intakeWaitsForRoom = false;  // guarded by flightMutex
  std::uint64_t jobsInFlight = 0;   // guarded by flightMutex
  std::uint64_t unitsInFlight = 0;  // guarded by flightMutex
  std::uint64_t resumeJobs = 0;     // the batch intake waits to post; guarded by flightMutex
  std::uint64_t resumeUnits = 0;    // guarded by flightMutex
};

std::unique_ptr<Pipeline> CreatePipeline();
// At most `lanes` lanes (one at least); before the first starts.
void LimitLanes(Pipeline& pipeline, std::size_t lanes);
// Intake will run beside the collector: from now on PostJob waits while
// kJobsInFlight jobs or kNameUnitsInFlight units of names are in flight.
// Without it (intake done before the collector starts) nothing waits.
void BoundJobsInFlight(Pipeline& pipeline);
// Queues the job; starts a lane when the schedule asks for one. Wakes a
// waiting reader once kJobWakeCount jobs have come since the last wake.
// When jobs in flight are bounded (intake beside the collector), the job is
// packed into intake's batch until kIntakeBatch are there or FlushJobs, and
// the batch waits for room in flight.
void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job);
// Queues intake's batch and wakes the waiting readers for what is queued:
// intake calls it before it may wait (a read of its input, a folder's
// listing). EndIntake queues the batch too.
void FlushJobs(Pipeline& pipeline);
// The collector has written out `jobs` results, whose names held `units`.
void JobsWrittenOut(Pipeline& pipeline, std::uint64_t jobs, std::uint64_t units);
// No more jobs: readers stop once the queue is empty, and the collector
// learns how many results to wait for.
void EndIntake(Pipeline& pipeline);
// Starts the first lane; false when it cannot start.
bool StartFirstLane(Pipeline& pipeline);
// The front job for the reader of `lane`, as a Job object; null when none is
// queued. Never waits; may start a lane (the schedule decides). `emptied`,
// when given, tells whether no job is queued after it.
std::unique_ptr<Job> TakeJob(Pipeline& pipeline, std::size_t lane = 0, bool* emptied = nullptr);
// Waits while no job is queued and intake goes on; false once intake has
// ended with nothing queued.
bool AwaitJobs(Pipeline& pipeline);
// The reader of `lane` is done reading its file: whether it hashes it itself
// (read whole, `bytes` long; UINT64_MAX when not) or hands it to its lane.
bool ReaderHashes(Pipeline& pipeline, std::size_t lane, std::uint64_t bytes);
// The reader of `lane` could not open its file: it posted the failure itself.
void ReaderOpenFailed(Pipeline& pipeline, std::size_t lane);
// The digest thread of `lane` posted the result of a file handed to it.
void FileHashed(Pipeline& pipeline, std::size_t lane);
// A reader is about to open a data file, counted as open from now on;
// returns how many have closed so far, for DataFileNotOpened.
std::uint64_t DataFileOpening(Pipeline& pipeline);
// The open failed for want of a descriptor (`tooMany`) or for another
// reason; the file is no longer counted. When it was for want of a
// descriptor and another data file of the run is open or being opened, no
// more lanes start, and this waits until one of them has closed since
// `closedBefore`: true when the open is to be tried again.
bool DataFileNotOpened(Pipeline& pipeline, bool tooMany, std::uint64_t closedBefore);
// A data file opened by a reader is closed: its descriptor is free again.
void DataFileClosed(Pipeline& pipeline);
// Intake opens a list or checksum file of its own (not standard input), and
// closes it: a reader short of a descriptor waits for it as for a data file,
// while intake is not itself waiting for room.
void IntakeFileOpening(Pipeline& pipeline);
void IntakeFileClosed(Pipeline& pipeline);
// Waits until `job`, a "-" job, may read standard input; FinishStandardInput
// when it has read it, to its end or its failure.
void AwaitStandardInput(Pipeline& pipeline, const Job& job);
void FinishStandardInput(Pipeline& pipeline);
// Onto the hash queue of `lane`. The end chunk and a chunk that is not its
// file's last (a full block) wake the lane at once.
void PostChunk(Pipeline& pipeline, std::size_t lane, ChunkMessage message);
// Wakes the lane if it waits with chunks queued.
void FlushChunks(Pipeline& pipeline, std::size_t lane);
// Waits as long as it takes; before it waits, the results queued go to the
// collector (FlushResults): the lane has run dry.
ChunkMessage TakeChunk(Pipeline& pipeline, std::size_t lane);
// The intake's end wakes the collector at once; the others by the count.
void PostResult(Pipeline& pipeline, ResultMessage message);
// Wakes the collector if it waits with results queued.
void FlushResults(Pipeline& pipeline);
ResultMessage TakeResult(Pipeline& pipeline);  // waits as long as it takes
// Whether TakeResult has a result at hand, one it takes without a lock or a wait.
bool ResultAtHand(const Pipeline& pipeline);
// Frees the pipeline with any job still queued.
void DestroyPipeline(std::unique_ptr<Pipeline> pipeline);
