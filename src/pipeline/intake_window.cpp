/*
 * Counts the jobs and name units in flight under one mutex; intake reserves them, and the
 * collector's releases free the room AwaitRoom waits for.
 */
#include "pipeline/intake_window.h"

#include <chrono>

#include "pipeline/job.h"

bool IntakeWindow::Full(InFlight more) {
  std::lock_guard<std::mutex> hold(mutex_);
  return WindowFull(now_, more);
}

void IntakeWindow::AwaitRoom(InFlight more) {
  std::unique_lock<std::mutex> hold(mutex_);
  awaited_ = more;
  while (!WindowResumes(now_, more)) {
    intakeWaits_ = true;
    room_.wait_for(hold, std::chrono::milliseconds(kPollMillis));
  }
  intakeWaits_ = false;
}

void IntakeWindow::Reserve(InFlight more) {
  std::lock_guard<std::mutex> hold(mutex_);
  now_.jobs += more.jobs;
  now_.units += more.units;
}

void IntakeWindow::Release(InFlight done) {
  // PostJob reserves nothing in an unbounded window, so there is nothing to subtract.
  if (!bounded_ || done.jobs == 0) return;
  std::unique_lock<std::mutex> hold(mutex_);
  now_.jobs -= done.jobs;
  now_.units -= done.units;
  // Tests what AwaitRoom loops on, so a release too small stays silent.
  const bool wake = intakeWaits_ && WindowResumes(now_, awaited_);
  hold.unlock();
  if (wake) room_.notify_one();
}
