// Jobs, messages and the three queues that hand work between the threads.
#pragma once

#include <array>
#include <atomic>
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

inline constexpr int kPollMillis = 20;

struct Block;

// One file to hash. Created by the main thread and handed to the job queue,
// which keeps it packed (JobQueue); TakeJob makes it a Job again, which from
// then on travels as a plain pointer in the messages about its file, and the
// Collector adopts and frees it with the file's one result.
struct Job {
  std::u16string name;
  bool isCheck = false;            // a check job: `expected` holds the digest to compare
  bool fromStandardInput = false;  // "-" in a compute run: the bytes of standard input
  bool listed = false;             // named in a name list or checksum file, not on the command line
  std::uint32_t source = 0;        // a check job: which checksum file listed it, from 0
  std::uint64_t sequence = 0;      // its place among the jobs taken, from 0 (TakeJob)
  std::uint64_t inputTurn = 0;     // a "-" job: its place among those taken, from 0 (TakeJob)
  std::uint32_t lane = 0;          // the digest lane that hashes it (its reader's)
  std::uint8_t expected[DigestBytes] = {};
  std::unique_ptr<platform::HashObject> hashObject;  // the hashing thread's only (HashChunk)
};

enum class ChunkKind : std::uint8_t {
  Part,        // a full block of the file; more follows
  Last,        // the file's last block, short or empty
  ReadFailed,  // the read failed: no block; the file's last message
  End,         // no more files
};

struct ChunkMessage {
  ChunkKind kind = ChunkKind::Part;
  Block* block = nullptr;
  std::uint64_t byteCount = 0;
  Job* job = nullptr;
};

enum class ResultKind : std::uint8_t {
  Digest,      // read whole: `digest`, and for a check job `mismatch`
  OpenFailed,  // `openFailure` says why
  ReadFailed,
  End,  // no more results
};

struct ResultMessage {
  ResultKind kind = ResultKind::Digest;
  platform::OpenFailure openFailure = platform::OpenFailure::None;  // why, when OpenFailed
  bool mismatch = false;
  std::uint8_t digest[DigestBytes] = {};
  Job* job = nullptr;
};

// A first-in first-out queue with one consumer, who looks again at least
// every kPollMillis while it is empty. A post wakes the consumer only when it
// waits, and then only once the message is worth a wake on its own or
// `wakeCount` messages are queued; the reader, about to wait for a block,
// wakes it for every chunk queued (FlushChunks).
// The consumer takes everything queued in one go and hands it out one message
// per take, without the lock.
template <typename Message>
struct PolledQueue {
  explicit PolledQueue(std::size_t wake) : wakeCount(wake) {}
  std::mutex mutex;
  std::condition_variable wake;
  bool consumerWaits = false;  // guarded by mutex
  std::vector<Message> items;  // posted, not yet taken; guarded by mutex
  std::vector<Message> taken;  // the consumer's, in order from `next` on
  std::size_t next = 0;
  const std::size_t wakeCount;
};

using HashQueue = PolledQueue<ChunkMessage>;
using ResultQueue = PolledQueue<ResultMessage>;

// A few chunks wake the digest thread (each holds a block of the pool, and
// the reader must not run out of them); results can wait for more, or for
// the collector's next look.
inline constexpr std::size_t kChunkWakeCount = 8;
inline constexpr std::size_t kResultWakeCount = 64;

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

inline constexpr std::size_t kJobChunkBytes = 64 * 1024;

// Digest lanes: threads that each hash whole files, several files at once.
inline constexpr std::size_t kMaxLanes = 8;

struct Pipeline {
  Pipeline();  // a hash queue for every lane there may be

  std::mutex jobMutex;
  JobQueue jobs;
  std::uint64_t jobsPosted = 0;       // guarded by jobMutex
  std::uint64_t jobsTaken = 0;        // guarded by jobMutex
  std::uint64_t inputTurnsGiven = 0;  // "-" jobs taken; guarded by jobMutex
  // Standard input is read by one "-" job at a time, in the order they were
  // taken: the first reads it whole, the next finds it used up. Readers of
  // several lanes would otherwise share out its blocks.
  std::mutex inputMutex;
  std::condition_variable inputTurnTaken;
  std::uint64_t inputTurnNow = 0;    // guarded by inputMutex
  std::deque<HashQueue> hashQueues;  // kMaxLanes of them
  std::size_t laneCount = 1;         // lanes at work; set before the readers start
  // Files each lane has done (their results posted), for its reader: a reader
  // hashes a small file itself only while its lane has done every file handed
  // to it, so each lane's results keep the order of its files.
  std::array<std::atomic<std::uint64_t>, kMaxLanes> filesFinished{};
  ResultQueue resultQueue{kResultWakeCount};
};

std::unique_ptr<Pipeline> CreatePipeline();
void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job);
// The front job, as a new Job object carried by pointer from here on (see
// Job); null when the queue is empty. Never waits.
Job* TakeJob(Pipeline& pipeline);
// Waits until `job`, a "-" job, may read standard input; FinishStandardInput
// when it has read it, to its end or its failure.
void AwaitStandardInput(Pipeline& pipeline, const Job& job);
void FinishStandardInput(Pipeline& pipeline);
// Onto the hash queue of `lane`. The end chunk and a chunk that is not its
// file's last (a full block) wake the lane at once.
void PostChunk(Pipeline& pipeline, std::size_t lane, const ChunkMessage& message);
// Wakes every lane that waits and has chunks queued.
void FlushChunks(Pipeline& pipeline);
ChunkMessage TakeChunk(Pipeline& pipeline, std::size_t lane);  // waits as long as it takes
// The end result wakes the collector at once; the others by the count.
void PostResult(Pipeline& pipeline, const ResultMessage& message);
ResultMessage TakeResult(Pipeline& pipeline);  // waits as long as it takes
// Frees the pipeline with any job still queued.
void DestroyPipeline(std::unique_ptr<Pipeline> pipeline);
