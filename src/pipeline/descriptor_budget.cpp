#include "pipeline/descriptor_budget.h"

#include <chrono>

#include "pipeline/job.h"

std::uint64_t DescriptorBudget::Opening() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++filesOpen_;
  return filesClosed_;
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
// open. Intake's own file closes too, unless intake waits for room, which
// it says (IntakeBlocked) before it waits: then only the collector can free
// it, and the readers stop waiting for that file. Once no file is left to
// close, a reader still short of a descriptor has met a limit that the
// run's own files do not explain, and its file fails. One reader may wait
// for another whose open blocks (a FIFO without a writer yet): then it
// waits as long as that open, as it would in a run of one lane.
bool DescriptorBudget::NotOpened(bool tooMany, std::uint64_t closedBefore) {
  std::unique_lock<std::mutex> hold(mutex_);
  --filesOpen_;
  fileClosed_.notify_all();  // waiters look whether any file is still open
  while (tooMany) {
    if (filesClosed_ != closedBefore) return true;
    if (filesOpen_ == 0 && (!intakeFileOpen_ || intakeBlocked_)) return false;
    fileClosed_.wait_for(hold, std::chrono::milliseconds(kPollMillis));
  }
  return false;
}

void DescriptorBudget::Closed() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    --filesOpen_;
    ++filesClosed_;
  }
  fileClosed_.notify_all();
}

void DescriptorBudget::IntakeFileOpening() {
  std::lock_guard<std::mutex> hold(mutex_);
  intakeFileOpen_ = true;
}

void DescriptorBudget::IntakeFileClosed() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    intakeFileOpen_ = false;
    ++filesClosed_;
  }
  fileClosed_.notify_all();
}

void DescriptorBudget::IntakeBlocked(bool blocked) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    intakeBlocked_ = blocked;
  }
  if (blocked) fileClosed_.notify_all();
}
