// Threads with a stack of a chosen size (std::thread cannot set one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/interrupt.h"
#include "platform/result.h"

namespace platform {

// Stack reserved for each worker thread. On Linux their deepest paths use
// about 8 KiB of it, thread-local storage included; the rest is margin. On
// Windows the first CryptoAPI call loads the provider on the digest thread,
// with the loader, compatibility shims and hooks of others: 1 MiB, reserved
// only (pages are committed as the stack grows).
#if defined(_WIN32)
inline constexpr std::size_t kWorkerStackBytes = std::size_t{1024} * 1024;
#else
inline constexpr std::size_t kWorkerStackBytes = std::size_t{64} * 1024;
#endif

// The cores this process may run on: those of its affinity mask, fewer if a
// CPU quota (a Linux cgroup's cpu.max, a Windows job's hard CPU rate) allows
// less; on Windows those of every processor group it may use; at least 1.
unsigned AvailableCores();

// Linux: the cores allowed by `affinityCores` and the text of a cgroup v2
// cpu.max, "max PERIOD" (no quota) or "QUOTA PERIOD": the quota's share of a
// core rounded up, so that 1.5 CPUs give 2; text it cannot read sets no limit.
unsigned CoresAllowed(unsigned affinityCores, std::string_view cpuMax);

// Windows: what the system says of the processors, for AvailableCores.
struct WindowsProcessors {
  // GetProcessAffinityMask's mask of the process, counted; 0 when it gives
  // none, as for a process whose threads run in several processor groups.
  unsigned affinityCores = 0;
  unsigned groupCores = 0;         // GetActiveProcessorCount of the process's first group
  unsigned processGroupCores = 0;  // of every group in GetProcessGroupAffinity's list
  unsigned systemCores = 0;        // GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)
  // A job object's hard CPU rate cap, in cycles of 10,000 of the whole
  // system's; 0 when none (weight-based control sets no cap).
  unsigned hardCpuRate = 0;
};

// The processors of every group the process may use: those of its affinity
// mask when that leaves out some of its group's; every group's when it does
// not (Windows 11 and Server 2022 spread a process over all groups) or when
// the process already runs in several. A hard CPU rate caps them at the
// rate's share of the system's processors, rounded up. At least 1.
inline unsigned WindowsCoresAllowed(const WindowsProcessors& p) {
  unsigned cores = p.affinityCores;
  if (cores == 0) {
    cores = p.processGroupCores != 0 ? p.processGroupCores : p.systemCores;
  } else if (cores >= p.groupCores && p.systemCores > cores) {
    cores = p.systemCores;
  }
  if (p.hardCpuRate != 0 && p.systemCores != 0) {
    const unsigned long long share = (static_cast<unsigned long long>(p.hardCpuRate) * p.systemCores + 9999) / 10000;
    if (share < cores) cores = static_cast<unsigned>(share);
  }
  return cores == 0 ? 1 : cores;
}

// One thread, joined when it goes out of scope.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // Runs `body` at once on a new thread whose stack holds at least
  // `stackBytes`; an error when the thread cannot be started. What the body
  // works on comes with it (a lambda's captures).
  // `interrupts` is asked to run its thread first (Interrupts::Run), so
  // that this one starts with the signals blocked; nothing else here touches
  // the process's signals.
  Result<void> Start(Interrupts& interrupts, std::function<void()> body, std::size_t stackBytes);
  // Waits until the thread has ended; nothing happens if it never started.
  void Join();

  friend struct ThreadEntry;  // the implementation's start routine

 private:
  std::function<void()> body_;
  std::uintptr_t native_ = 0;
  bool running_ = false;
};

}  // namespace platform
