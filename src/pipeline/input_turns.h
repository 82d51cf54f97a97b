// Standard input's turns: it is read by one "-" job at a time, in the order
// they were taken (Job::inputTurn); the first reads it whole, the next finds
// it used up. Readers of several lanes would otherwise share out its blocks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pipeline/job.h"

class InputTurns {
 public:
  // Waits until `job`, a "-" job, may read standard input.
  void Await(const Job& job) {
    std::unique_lock<std::mutex> hold(mutex_);
    turnTaken_.wait(hold, [&] { return now_ == job.inputTurn; });
  }
  // The job whose turn it is has read standard input, to its end or its failure.
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++now_;
    }
    turnTaken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turnTaken_;
  std::uint64_t now_ = 0;  // guarded by mutex_
};
