// The scheduling rules, driven through sequences of events with no threads:
// after each event, what a reader, the pool and the lane starter would be told.
#include "pipeline/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Event { Post, EndIntake, Start, Started, StartFailed, Take, ReadHanded, ReadItself, Hashed, NoDescriptor };

// After the event: the answers for the step's lane. `hashes` asks about a
// file of 1,000 bytes read whole.
struct Step {
  Event event;
  std::size_t lane;
  NextJob next;
  bool startsLane;
  std::size_t lanes;
  bool hashes;
};

struct Case {
  std::string what;
  std::size_t laneLimit;
  std::vector<Step> steps;
};

constexpr NextJob kTake = NextJob::Take, kWait = NextJob::Wait, kStop = NextJob::Stop;

void Apply(Schedule& schedule, const Step& step) {
  switch (step.event) {
    case Event::Post: schedule.JobQueued(); break;
    case Event::EndIntake: schedule.IntakeEnded(); break;
    case Event::Start: EXPECT_EQ(schedule.LaneStarting(), step.lane); break;
    case Event::Started: schedule.LaneStarted(true); break;
    case Event::StartFailed: schedule.LaneStarted(false); break;
    case Event::Take: schedule.JobTaken(step.lane); break;
    case Event::ReadHanded: schedule.FileRead(step.lane, true); break;
    case Event::ReadItself: schedule.FileRead(step.lane, false); break;
    case Event::Hashed: schedule.FileHashed(step.lane); break;
    case Event::NoDescriptor: schedule.DescriptorsRanOut(); break;
  }
}

TEST(Schedule, AnswersAsEventsComeIn) {
  using E = Event;
  const Case cases[] = {
      {"one file: one lane, whose reader hashes it (its digest thread never starts)",
       4,
       {{E::Post, 0, kTake, true, 0, true},
        {E::EndIntake, 0, kTake, true, 0, true},
        {E::Start, 0, kTake, false, 1, true},  // one start at a time
        {E::Started, 0, kTake, false, 1, true},
        {E::Take, 0, kStop, false, 1, true},
        {E::ReadItself, 0, kStop, false, 1, true}}},
      {"one big file: handed to the lane",
       4,
       {{E::Post, 0, kTake, true, 0, true},
        {E::EndIntake, 0, kTake, true, 0, true},
        {E::Start, 0, kTake, false, 1, true},
        {E::Started, 0, kTake, false, 1, true},
        {E::Take, 0, kStop, false, 1, true},
        {E::ReadHanded, 0, kStop, false, 1, false},  // owed one: a small file would be handed on too
        {E::Hashed, 0, kStop, false, 1, true}}},
      {"lanes start as jobs wait while every lane is busy, up to the limit",
       2,
       {{E::Post, 0, kTake, true, 0, true},
        {E::Post, 0, kTake, true, 0, true},
        {E::Post, 0, kTake, true, 0, true},
        {E::EndIntake, 0, kTake, true, 0, true},
        {E::Start, 0, kTake, false, 1, true},
        {E::Started, 0, kTake, false, 1, true},  // lane 0 idle: no second lane yet
        {E::Take, 0, kTake, true, 1, true},      // busy, two jobs wait
        {E::Start, 1, kTake, false, 2, true},
        {E::Started, 1, kTake, false, 2, true},
        {E::Take, 1, kTake, false, 2, true},  // the limit
        {E::ReadHanded, 1, kTake, false, 2, false},
        {E::Take, 1, kStop, false, 2, false}}},
      {"a lane with files to hash is busy; a reader hashes only while its lane has none",
       2,
       {{E::Start, 0, kWait, false, 1, true},
        {E::Started, 0, kWait, false, 1, true},
        {E::Post, 0, kTake, false, 1, true},  // lane 0 idle: its reader takes the job
        {E::Take, 0, kWait, false, 1, true},
        {E::ReadHanded, 0, kWait, false, 1, false},  // owed one: it hands the next on too
        {E::Post, 0, kTake, true, 1, false},         // owed a file, so busy: another lane
        {E::Hashed, 0, kTake, false, 1, true},
        {E::Take, 0, kWait, false, 1, true},
        {E::ReadItself, 0, kWait, false, 1, true}}},
      {"while intake goes on, readers wait and hash small files themselves",
       1,
       {{E::Start, 0, kWait, false, 1, true},
        {E::Started, 0, kWait, false, 1, true},
        {E::Post, 0, kTake, false, 1, true},
        {E::Take, 0, kWait, false, 1, true},
        {E::EndIntake, 0, kStop, false, 1, true}}},
      {"a lane that cannot start: the run keeps the lanes it has, and no more start",
       4,
       {{E::Post, 0, kTake, true, 0, true},
        {E::Post, 0, kTake, true, 0, true},
        {E::Post, 0, kTake, true, 0, true},
        {E::Start, 0, kTake, false, 1, true},
        {E::Started, 0, kTake, false, 1, true},
        {E::Take, 0, kTake, true, 1, true},
        {E::Start, 1, kTake, false, 2, true},
        {E::StartFailed, 1, kTake, false, 1, true},
        {E::Take, 0, kTake, false, 1, true}}},
      {"a reader short of a descriptor: the run keeps the lanes it has, and no more start",
       4,
       {{E::Post, 0, kTake, true, 0, true},
        {E::Post, 0, kTake, true, 0, true},
        {E::Post, 0, kTake, true, 0, true},
        {E::EndIntake, 0, kTake, true, 0, true},
        {E::Start, 0, kTake, false, 1, true},
        {E::Started, 0, kTake, false, 1, true},
        {E::Take, 0, kTake, true, 1, true},
        {E::Start, 1, kTake, false, 2, true},
        {E::Started, 1, kTake, false, 2, true},
        {E::Take, 1, kTake, true, 2, true},  // both busy, a job waits: a third lane
        {E::NoDescriptor, 1, kTake, false, 2, true},
        {E::ReadHanded, 0, kTake, false, 2, false},
        {E::Take, 0, kStop, false, 2, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Schedule schedule(c.laneLimit);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      Apply(schedule, step);
      EXPECT_EQ(schedule.Next(), step.next);
      EXPECT_EQ(schedule.StartsLane(), step.startsLane);
      EXPECT_EQ(schedule.Lanes(), step.lanes);
      EXPECT_EQ(schedule.HashesItself(step.lane, 1000), step.hashes);
    }
  }
}

TEST(Schedule, OnlySmallFilesReadWholeAreHashedByTheirReader) {
  Schedule schedule(1);
  schedule.JobQueued();
  EXPECT_TRUE(schedule.HashesItself(0, kReaderHashBytes));
  EXPECT_FALSE(schedule.HashesItself(0, kReaderHashBytes + 1));
  EXPECT_FALSE(schedule.HashesItself(0, UINT64_MAX));  // not read whole
}

TEST(BlockRules, ShareBoundWakeAndReadAhead) {
  EXPECT_EQ(BlockShare(16, 1), 16u);
  EXPECT_EQ(BlockShare(16, 2), 8u);
  EXPECT_EQ(BlockShare(16, 8), 2u);
  EXPECT_EQ(BlockShare(2, 8), 2u);  // two at least
  // Files that fit one block keep to the lowest; others, and files of unknown size, do not.
  EXPECT_EQ(BlocksForRead(1), kSmallFileBlocks);
  EXPECT_EQ(BlocksForRead(kBlockBytes), kSmallFileBlocks);
  EXPECT_EQ(BlocksForRead(kBlockBytes + 1), UINT64_MAX);
  EXPECT_EQ(BlocksForRead(0), UINT64_MAX);
  // Woken at a quarter of what it may take, one at least.
  const struct {
    std::uint64_t canTake, bound, share;
    bool wakes;
  } wakes[] = {{3, 16, 16, false}, {4, 16, 16, true}, {1, 16, 2, true}, {0, 16, 2, false},
               {2, 12, 8, true},   {1, 12, 8, false}, {1, 2, 16, true}};
  for (const auto& w : wakes) {
    EXPECT_EQ(WakesReader(w.canTake, w.bound, w.share), w.wakes) << w.canTake << " of " << w.bound << ", " << w.share;
  }
  EXPECT_TRUE(ReadsAhead(true, 2 * kBlockBytes + 1));
  EXPECT_FALSE(ReadsAhead(true, 2 * kBlockBytes));
  EXPECT_FALSE(ReadsAhead(false, 100 * kBlockBytes));
}

// How far intake runs ahead of the output: full past the bound by count or
// by units, one job always let into an empty window; once it waited, intake
// goes on only when its batch fits in three quarters of the bound.
TEST(WindowRules, FullAndResume) {
  const std::uint64_t jobs = kJobsInFlight, units = kNameUnitsInFlight;
  const struct {
    const char* what;
    InFlight now, more;
    bool full, resumes;
  } rows[] = {
      {"empty window, one job", {0, 0}, {1, 1}, false, true},
      {"empty window, a name longer than the bound", {0, 0}, {1, units + 1}, false, true},
      {"empty window, a batch over the bound", {0, 0}, {jobs + 1, 1}, false, true},
      {"up to the bound by count", {jobs - 64, 1}, {64, 64}, false, false},
      {"one job past it", {jobs - 63, 1}, {64, 64}, true, false},
      {"up to the bound by units", {1, units - 10}, {1, 10}, false, false},
      {"one unit past it", {1, units - 10}, {1, 11}, true, false},
      {"at three quarters by count", {jobs - jobs / 4 - 64, 1}, {64, 64}, false, true},
      {"a job past three quarters", {jobs - jobs / 4 - 63, 1}, {64, 64}, false, false},
      {"at three quarters by units", {1, units - units / 4 - 10}, {1, 10}, false, true},
      {"a unit past three quarters", {1, units - units / 4 - 9}, {1, 10}, false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(WindowFull(r.now, r.more), r.full) << r.what;
    EXPECT_EQ(WindowResumes(r.now, r.more), r.resumes) << r.what;
  }
}

// The wakes and batches of the threads that hand work on: intake posts a
// batch at kIntakeBatch jobs; a waiting reader is woken for kJobWakeCount
// posted jobs, never with none waiting; the collector hands room back in
// batches and before it may wait; a lane is woken at once for a full block
// or the end, and a file's last chunk waits for company.
TEST(PacingRules, WakesAndBatches) {
  EXPECT_FALSE(IntakeBatchFull(kIntakeBatch - 1));
  EXPECT_TRUE(IntakeBatchFull(kIntakeBatch));
  const struct {
    std::size_t waiting, posted;
    bool wakes;
  } readers[] = {{1, kJobWakeCount - 1, false}, {1, kJobWakeCount, true}, {3, kJobWakeCount + 5, true},
                 {0, kJobWakeCount, false},     {0, 1000, false}};
  for (const auto& r : readers) {
    EXPECT_EQ(WakesWaitingReader(r.waiting, r.posted), r.wakes) << r.waiting << " waiting, " << r.posted << " posted";
  }
  const struct {
    std::uint64_t written;
    bool atHand, handsBack;
  } handBacks[] = {{0, false, false},
                   {0, true, false},
                   {1, false, true},  // about to wait: intake may be waiting for it
                   {1, true, false},
                   {kWrittenOutBatch - 1, true, false},
                   {kWrittenOutBatch, true, true}};
  for (const auto& h : handBacks) {
    EXPECT_EQ(HandsBackRoom(h.written, h.atHand), h.handsBack) << h.written << (h.atHand ? ", a result at hand" : "");
  }
  EXPECT_TRUE(ChunkWakesLane(true, false));    // a full block
  EXPECT_TRUE(ChunkWakesLane(false, true));    // the end of the lane's files
  EXPECT_FALSE(ChunkWakesLane(false, false));  // a file's last chunk, or its read failure
}

// How many lanes a run may have, and which runs are of one file.
TEST(RunRules, LaneLimitAndOneFile) {
  const struct {
    std::uint64_t cores, blocks;
    std::size_t lanes;
  } limits[] = {{1, 16, 1}, {2, 16, 2}, {15, 16, kMaxLanes}, {64, 16, kMaxLanes},
                {15, 4, 2}, {15, 2, 1}, {15, 1, 1},          {4, 7, 3}};
  for (const auto& l : limits) {
    EXPECT_EQ(LaneLimit(l.cores, l.blocks), l.lanes) << l.cores << " cores, " << l.blocks << " blocks";
  }
  EXPECT_TRUE(RunsOneFile(true, 1));
  EXPECT_FALSE(RunsOneFile(true, 2));
  EXPECT_FALSE(RunsOneFile(false, 1));  // a list, a checksum file or a walk names more
}

// A lane's own state answers the rules over one lane alone.
TEST(LaneLoad, BusyAndWhoHashes) {
  LaneLoad lane;
  EXPECT_FALSE(lane.Busy());
  EXPECT_TRUE(lane.HashesItself(1000));
  lane.Took();
  EXPECT_TRUE(lane.Busy());
  lane.Read(true);  // handed to the digest thread
  EXPECT_TRUE(lane.Busy());
  EXPECT_FALSE(lane.HashesItself(1000)) << "the lane has a file to hash";
  lane.Hashed();
  EXPECT_FALSE(lane.Busy());
  EXPECT_TRUE(lane.HashesItself(kReaderHashBytes));
  EXPECT_FALSE(lane.HashesItself(kReaderHashBytes + 1));
  lane.Took();
  lane.Read(false);  // hashed by its reader
  EXPECT_FALSE(lane.Busy());
}

}  // namespace
