#include "platform/thread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

struct ThreadEntry {
  static void* Run(void* argument) {
    static_cast<Thread*>(argument)->body_();
    return nullptr;
  }
};

unsigned AvailableCores() {
  unsigned cores = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    cores = static_cast<unsigned>(CPU_COUNT(&set));
  }
  // cgroup v2: "max 100000", or a quota and its period in microseconds.
  if (std::FILE* limit = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    long long quota = 0, period = 0;
    if (std::fscanf(limit, "%lld %lld", &quota, &period) == 2 && quota > 0 && period > 0) {
      long long allowed = (quota + period - 1) / period;
      if (allowed < static_cast<long long>(cores)) cores = static_cast<unsigned>(allowed);
    }
    std::fclose(limit);
  }
  return cores == 0 ? 1 : cores;
}

Result<void> Thread::Start(std::function<void()> body, std::size_t stackBytes) {
  if (running_) return SystemError{EBUSY, ErrorKind::Other};
  body_ = std::move(body);
  // Every thread allocates from the one heap. A heap of its own would reserve
  // 64 MiB of address space for each thread, and where a limit refuses that,
  // glibc maps every allocation of the thread separately. Set once, by the
  // first Start, before any worker runs: mallopt is not safe beside other
  // threads' allocations.
  [[maybe_unused]] static const int oneHeap = ::mallopt(M_ARENA_MAX, 1);  // NOLINT(concurrency-mt-unsafe)
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error != 0) return SystemError{error, ErrorKind::Other};
  pthread_t id;
  error = ::pthread_attr_setstacksize(&attributes, stackBytes);
  if (error == 0) error = ::pthread_create(&id, &attributes, ThreadEntry::Run, this);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return SystemError{error, ErrorKind::Other};
  native_ = static_cast<std::uintptr_t>(id);
  running_ = true;
  return {};
}

void Thread::Join() {
  if (!running_) return;
  ::pthread_join(static_cast<pthread_t>(native_), nullptr);
  running_ = false;
}

}  // namespace platform
