// The queues that hand chunks to a lane and results to the collector.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "pipeline/job.h"
#include "pipeline/schedule.h"

// A first-in first-out queue with one consumer, who looks again at least
// every kPollMillis while it is empty. A post wakes the consumer only when it
// waits, and then only once the message is worth a wake on its own or
// `WakeCount` messages are queued; a producer about to wait, or to stop,
// wakes it for whatever it left queued (Flush), so nothing waits for the
// next look. The consumer takes everything queued in one go and hands it out
// one message per take, without the lock.
template <typename Message, std::size_t WakeCount>
class PolledQueue {
 public:
  static constexpr std::size_t kWakeCount = WakeCount;

  // Appends the message; wakes the consumer if it waits and `now` is set or
  // enough is queued.
  void Post(Message message, bool now) {
    std::unique_lock<std::mutex> hold(mutex_);
    items_.push_back(std::move(message));
    WakeIfWaiting(hold, now || items_.size() >= kWakeCount);
  }

  // Wakes the consumer if it waits with messages queued.
  void Flush() {
    std::unique_lock<std::mutex> hold(mutex_);
    WakeIfWaiting(hold, !items_.empty());
  }

  // The consumer's: the next message, waited for as long as it takes;
  // `runsDry` is called once, without the lock, before the first wait.
  template <typename RunsDry>
  Message Take(RunsDry runsDry) {
    if (next_ == taken_.size()) Refill(runsDry);
    return std::move(taken_[next_++]);
  }
  Message Take() {
    return Take([] {});
  }

  // The consumer's: whether Take has a message at hand, one it takes
  // without a lock or a wait.
  [[nodiscard]] bool AtHand() const { return next_ != taken_.size(); }

  friend struct PolledQueueProbe;  // the tests' look at the consumer's flag

 private:
  // Wakes the consumer if it waits and `reason` holds; the wake is given
  // after the lock is let go.
  void WakeIfWaiting(std::unique_lock<std::mutex>& hold, bool reason) {
    const bool wake = consumerWaits_ && reason;
    if (wake) consumerWaits_ = false;
    hold.unlock();
    if (wake) wake_.notify_one();
  }

  // Moves everything queued to the consumer's side, waiting for it if need
  // be. Both lists keep their storage, so a steady run allocates nothing here.
  template <typename RunsDry>
  void Refill(RunsDry runsDry) {
    taken_.clear();
    next_ = 0;
    std::unique_lock<std::mutex> hold(mutex_);
    if (items_.empty()) {
      hold.unlock();
      runsDry();
      hold.lock();
    }
    while (items_.empty()) {
      consumerWaits_ = true;
      wake_.wait_for(hold, std::chrono::milliseconds(kPollMillis));
      consumerWaits_ = false;
    }
    items_.swap(taken_);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool consumerWaits_ = false;  // guarded by mutex_
  std::vector<Message> items_;  // posted, not yet taken; guarded by mutex_
  std::vector<Message> taken_;  // the consumer's, in order from next_ on
  std::size_t next_ = 0;
};

// A few chunks wake the digest thread (each holds a block of the pool, and
// the reader must not run out of them); results can wait for more, or for
// their producer to run dry.
inline constexpr std::size_t kChunkWakeCount = 8;
inline constexpr std::size_t kResultWakeCount = 64;
using HashQueue = PolledQueue<ChunkMessage, kChunkWakeCount>;
using ResultQueue = PolledQueue<ResultMessage, kResultWakeCount>;

// Onto a lane's hash queue, woken at once where ChunkWakesLane says so.
inline void PostChunk(HashQueue& queue, ChunkMessage message) {
  const bool now = ChunkWakesLane(message.kind == ChunkKind::Part, message.kind == ChunkKind::End);
  queue.Post(std::move(message), now);
}

// To the collector: intake's end wakes it at once, the others by the count.
inline void PostResult(ResultQueue& queue, ResultMessage message) {
  const bool now = message.kind == ResultKind::IntakeEnded;
  queue.Post(std::move(message), now);
}
