// The run's scheduling and pacing rules in one place, with no threads, locks
// or clocks: when a reader takes a job, when another digest lane starts,
// whether a reader hashes a file itself, how many blocks a reader may hold,
// when a waiting thread is woken, how far intake runs ahead of the output and
// how the collector hands room back. The threads tell it what happens and ask
// it what to do; retuning a rule edits this file and its table test, not the
// loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Digest lanes: a reader thread and a digest thread each, hashing whole files.
// The progress line has a name slot for each (kProgressLanes, held to this in
// reader_thread.cpp).
inline constexpr std::size_t kMaxLanes = 8;

inline constexpr std::uint64_t kBlockBytes = std::uint64_t{2} * 1024 * 1024;

// A file known at open to fit in one block is read into one of this many
// lowest blocks. Such a read touches a page or so of its block, but the
// region is backed by large pages where the system can, so a first touch
// costs the whole 2 MiB: the bound keeps a run of small files below the
// memory one lane needed, however many lanes take them. Twelve leave two
// lanes a batch of chunks each with blocks to spare for reading; eight made
// the readers wait for blocks every few files.
inline constexpr std::uint64_t kSmallFileBlocks = 12;

// A file read whole in one chunk of at most this many bytes may be hashed by
// its reader. Handing it over would cost a wake of the lane and the queue's
// lock on both sides, several microseconds, for a hash of at most some tens
// (64 KiB of SHA-1 takes about 40).
inline constexpr std::uint64_t kReaderHashBytes = std::uint64_t{64} * 1024;

// What one lane alone changes: whether its reader has a file, and what its
// digest thread owes. The rules over one lane ask this and nothing shared.
class LaneLoad {
 public:
  void Took() { reading_ = true; }  // its reader has a file from now on
  void Read(bool handedOn) {        // its reader is done with it; handed to the lane or not
    reading_ = false;
    if (handedOn) ++owed_;
  }
  void Hashed() { --owed_; }  // the lane posted the result of a file handed to it
  // Its reader has a file, or its digest thread files to hash.
  [[nodiscard]] bool Busy() const { return reading_ || owed_ != 0; }
  // Whether its reader hashes a file it has read whole, of `bytes` bytes,
  // itself: while the lane has nothing to hash.
  [[nodiscard]] bool HashesItself(std::uint64_t bytes) const { return bytes <= kReaderHashBytes && owed_ == 0; }

 private:
  bool reading_ = false;
  std::uint64_t owed_ = 0;
};

enum class NextJob : std::uint8_t {
  Take,  // a job is queued
  Wait,  // none queued, but intake goes on
  Stop,  // none queued and intake has ended
};

class Schedule {
 public:
  // At most `laneLimit` lanes (the cores, kMaxLanes and the blocks allow).
  explicit Schedule(std::size_t laneLimit);

  // At most `laneLimit` lanes from now on; before any starts.
  void LimitLanes(std::size_t laneLimit);

  // What happens.
  void JobQueued(std::uint64_t count = 1);
  void IntakeEnded();
  // A new lane is counted as running; returns its number. Only after
  // StartsLane() said so, or for the first lane. One starts at a time.
  std::size_t LaneStarting();
  // Whether the lane last counted started. If not, the run goes on with the
  // others, and no more start.
  void LaneStarted(bool started);
  void JobTaken(std::size_t lane);                 // its reader has a file from now on
  void FileRead(std::size_t lane, bool handedOn);  // its reader is done with it; handed to the lane or not
  void FileHashed(std::size_t lane);               // the lane posted the result of a file handed to it
  // A reader found no descriptor left to open its file: a lane more would
  // only wait for one too, so the run goes on with the lanes it has.
  void DescriptorsRanOut();

  // What to do.
  [[nodiscard]] NextJob Next() const;
  // Whether another lane starts now: a job waits while every running lane is
  // busy (its reader has a file, or its digest thread files to hash).
  [[nodiscard]] bool StartsLane() const;
  // Whether the reader of `lane` hashes a file it has read whole, of `bytes`
  // bytes, itself: while its lane has nothing to hash. A lane whose files
  // are all small and read whole then never starts its digest thread.
  [[nodiscard]] bool HashesItself(std::size_t lane, std::uint64_t bytes) const;
  [[nodiscard]] std::size_t Lanes() const { return lanes_; }
  [[nodiscard]] std::uint64_t Queued() const { return posted_ - taken_; }
  [[nodiscard]] std::uint64_t Posted() const { return posted_; }
  [[nodiscard]] std::uint64_t Taken() const { return taken_; }
  [[nodiscard]] bool IntakeOver() const { return intakeEnded_; }

 private:
  std::size_t laneLimit_;
  std::size_t lanes_ = 0;
  std::uint64_t posted_ = 0;
  std::uint64_t taken_ = 0;
  bool starting_ = false;  // a lane counted, its threads not yet known to run
  bool intakeEnded_ = false;
  std::array<LaneLoad, kMaxLanes> lane_{};
};

// The blocks each lane's reader may hold: the pool shared out evenly, two at
// least, so that no lane runs dry while the others' queues hold the rest.
[[nodiscard]] std::uint64_t BlockShare(std::uint64_t blockCount, std::size_t lanes);

// How many of the lowest blocks a read may take from, given what is left of
// its file's size at open plus one (0: not known).
[[nodiscard]] std::uint64_t BlocksForRead(std::uint64_t leftAtOpen);

// Whether a release wakes a reader that waits for one of the lowest `bound`
// blocks and could now take `canTake` of them: once it can take a quarter of
// what it may hold (one at least). It then refills them in one go while its
// lane still has the rest queued: one wake for several blocks.
[[nodiscard]] bool WakesReader(std::uint64_t canTake, std::uint64_t bound, std::uint64_t share);

// Whether a second read goes ahead of the reader's: for a file read uncached
// (the system reads ahead of cached reads itself) with more than two blocks
// left of its size at open.
[[nodiscard]] bool ReadsAhead(bool uncached, std::uint64_t leftAtOpen);

// Intake runs ahead of the output by at most this many jobs, or this many
// units of their names, posted and not yet written out (queued, being read or
// hashed, or held by the collector behind an earlier file): what a run holds
// stays bounded however long its lists are.
inline constexpr std::uint64_t kJobsInFlight = 16384;
inline constexpr std::uint64_t kNameUnitsInFlight = std::uint64_t{4} * 1024 * 1024;

// Jobs, and the units of their names, posted and not yet written out.
struct InFlight {
  std::uint64_t jobs = 0;
  std::uint64_t units = 0;
};

// Whether `more` would overfill the window holding `now`: intake then waits.
// One job always fits in an empty window, so a name longer than the bound
// still goes through.
[[nodiscard]] bool WindowFull(InFlight now, InFlight more);

// Whether intake, once it waited for room, may go on: one job always may;
// otherwise only once its batch fits in three quarters of the bound, so that
// intake wakes for many batches at once, not for each hand-back of the
// collector (a wake a batch cost the -l of 100,000 small files 5 % on two
// cores).
[[nodiscard]] bool WindowResumes(InFlight now, InFlight more);

// How many jobs intake packs before it posts them under one lock.
inline constexpr std::size_t kIntakeBatch = 64;
[[nodiscard]] bool IntakeBatchFull(std::size_t jobs);

// Whether the jobs posted since a waiting reader was last woken wake one:
// a few at once, not each.
inline constexpr std::size_t kJobWakeCount = 16;
[[nodiscard]] bool WakesWaitingReader(std::size_t readersWaiting, std::size_t postedSinceWake);

// Whether the collector hands back the room of the `written` jobs it has
// written out: in batches, and always before it may wait (no result at hand),
// so intake never waits on a collector that waits on it.
inline constexpr std::uint64_t kWrittenOutBatch = 1024;
[[nodiscard]] bool HandsBackRoom(std::uint64_t written, bool resultAtHand);

// Whether a chunk posted to a lane wakes it at once: a full block (more of
// its file follows), which takes a millisecond or more to hash, next to which
// a wake costs nothing, or the end of the lane's files. A file's last chunk
// waits for company or for its reader to run dry.
[[nodiscard]] bool ChunkWakesLane(bool fullBlock, bool end);

// The most lanes a run may have: one a core, kMaxLanes at most, and two
// blocks of the pool each at least.
[[nodiscard]] std::size_t LaneLimit(std::uint64_t cores, std::uint64_t blockCount);

// Whether a run is one of a single file named on the command line (not a
// list, a checksum file or a walk): its reader is the main thread and no lane
// shares the cores, since a thread would cost more than the file.
[[nodiscard]] bool RunsOneFile(bool namesFromCommandLine, std::size_t names);
