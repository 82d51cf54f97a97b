/*
 * Polls a mutex until a deadline.
 */
#include "text/timed_lock.h"

#include <thread>

bool LockBefore(std::timed_mutex& lock, std::chrono::steady_clock::time_point deadline) {
  while (!lock.try_lock()) {
    // Checked after try_lock, so a past deadline still gets one try.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
