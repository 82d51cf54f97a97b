// The run's data files open or being opened, and a reader's wait for a
// descriptor when the system has none left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class DescriptorBudget {
 public:
  // A reader is about to open a data file, counted as open from now on;
  // returns how many have closed so far, for NotOpened.
  std::uint64_t Opening();
  // The open failed for want of a descriptor (`tooMany`) or for another
  // reason; the file is no longer counted. When it was for want of a
  // descriptor and another data file of the run is open or being opened,
  // this waits until one of them has closed since `closedBefore`: true when
  // the open is to be tried again.
  bool NotOpened(bool tooMany, std::uint64_t closedBefore);
  // A data file opened by a reader is closed: its descriptor is free again.
  void Closed();
  // Intake opens a list or checksum file of its own (not standard input),
  // and closes it: a reader short of a descriptor waits for it as for a data
  // file, while intake is not itself waiting for room.
  void IntakeFileOpening();
  void IntakeFileClosed();
  // Whether intake waits for room: while it does, the file it holds open
  // does not close, and readers short of a descriptor stop waiting for it.
  void IntakeBlocked(bool blocked);

 private:
  std::mutex mutex_;
  std::condition_variable fileClosed_;
  std::size_t filesOpen_ = 0;      // guarded by mutex_
  std::uint64_t filesClosed_ = 0;  // guarded by mutex_; intake's files too
  bool intakeFileOpen_ = false;    // guarded by mutex_
  bool intakeBlocked_ = false;     // guarded by mutex_
};
