// Threads with a stack of a chosen size (std::thread cannot set one).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// One thread, joined when it goes out of scope.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // Runs `procedure` at once on a new thread whose stack holds at least
  // `stackBytes`; false when the thread cannot be started.
  bool Start(int (*procedure)(), std::size_t stackBytes);
  // Waits until the thread has ended; nothing happens if it never started.
  void Join();

  friend struct ThreadEntry;  // the implementation's start routine

 private:
  int (*procedure_)() = nullptr;
  std::uintptr_t native_ = 0;
  bool running_ = false;
};

}  // namespace platform
