#include "platform/thread.h"

#include "platform/interrupt.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

namespace platform {

struct ThreadEntry {
  static void* Run(void* argument) {
    static_cast<Thread*>(argument)->body_();
    return nullptr;
  }
};

unsigned CoresAllowed(unsigned affinityCores, std::string_view cpuMax) {
  const unsigned cores = std::max(affinityCores, 1u);
  const char* const end = cpuMax.data() + cpuMax.size();
  long long quota = 0, period = 0;
  const std::from_chars_result first = std::from_chars(cpuMax.data(), end, quota);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return cores;
  const std::from_chars_result second = std::from_chars(first.ptr + 1, end, period);
  if (second.ec != std::errc() || quota <= 0 || period <= 0) return cores;
  // Rounded up: a part of a core is still worth a lane.
  const long long allowed = quota / period + (quota % period != 0 ? 1 : 0);
  return allowed < static_cast<long long>(cores) ? static_cast<unsigned>(allowed) : cores;
}

unsigned AvailableCores() {
  unsigned cores = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    cores = static_cast<unsigned>(CPU_COUNT(&set));
  }
  char text[64] = {};
  std::size_t size = 0;
  if (std::FILE* limit = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    size = std::fread(text, 1, sizeof text, limit);
    std::fclose(limit);
  }
  return CoresAllowed(cores, std::string_view(text, size));
}

Result<void> Thread::Start(Interrupts& interrupts, std::function<void()> body, std::size_t stackBytes) {
  if (running_) return SystemError{EBUSY, ErrorKind::Other};
  interrupts.Run();  // before the thread, which inherits the signals blocked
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
