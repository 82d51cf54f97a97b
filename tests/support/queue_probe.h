// The tests' look into a PolledQueue: whether its consumer waits, making it
// seem to wait as it does in its wait, and what is posted and not taken.
#pragma once

#include <cstddef>
#include <mutex>

#include "pipeline/polled_queue.h"

struct PolledQueueProbe {
  template <typename Queue>
  static bool Waits(Queue& queue) {
    std::lock_guard<std::mutex> hold(queue.mutex_);
    return queue.consumerWaits_;
  }
  template <typename Queue>
  static void Sleep(Queue& queue) {
    std::lock_guard<std::mutex> hold(queue.mutex_);
    queue.consumerWaits_ = true;
  }
  // Posted, not yet moved to the consumer's side.
  template <typename Queue>
  static std::size_t Posted(Queue& queue) {
    std::lock_guard<std::mutex> hold(queue.mutex_);
    return queue.items_.size();
  }
  // Nothing posted and nothing left on the consumer's side.
  template <typename Queue>
  static bool Empty(Queue& queue) {
    std::lock_guard<std::mutex> hold(queue.mutex_);
    return queue.items_.empty() && queue.next_ == queue.taken_.size();
  }
};
