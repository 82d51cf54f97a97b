#include "platform/thread.h"

#include "platform/interrupt.h"

#include <cerrno>
#include <utility>

#include <process.h>

#include "platform/win32/windows_api.h"

namespace platform {

struct ThreadEntry {
  static unsigned __stdcall Run(void* argument) {
    static_cast<Thread*>(argument)->body_();
    return 0;
  }
};

unsigned AvailableCores() {
  WindowsProcessors processors;
  HANDLE process = ::GetCurrentProcess();
  DWORD_PTR mask = 0, system = 0;
  if (::GetProcessAffinityMask(process, &mask, &system)) {
    for (; mask != 0; mask &= mask - 1) ++processors.affinityCores;
  }
  USHORT groups[64];
  USHORT groupCount = 64;
  if (::GetProcessGroupAffinity(process, &groupCount, groups) && groupCount != 0) {
    processors.groupCores = ::GetActiveProcessorCount(groups[0]);
    for (USHORT i = 0; i < groupCount; ++i) processors.processGroupCores += ::GetActiveProcessorCount(groups[i]);
  }
  processors.systemCores = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  // The job the process runs in, if any (containers set their CPU limit so).
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) {
    const DWORD hardCap = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    if ((rate.ControlFlags & hardCap) == hardCap &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED) == 0) {
      processors.hardCpuRate = rate.CpuRate;
    }
  }
  return WindowsCoresAllowed(processors);
}

Result<void> Thread::Start(Interrupts& interrupts, std::function<void()> body, std::size_t stackBytes) {
  if (running_) return SystemError{ERROR_BUSY};
  if (stackBytes > 0xFFFFFFFFu) return SystemError{ERROR_NOT_ENOUGH_MEMORY};
  interrupts.Run();  // the ticks, from the first thread of the run on
  body_ = std::move(body);
  // The size reserves the stack's address space; pages are committed as it grows.
  std::uintptr_t handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), ThreadEntry::Run, this,
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // The C runtime keeps the system's code of the failure in _doserrno.
  if (handle == 0) return SystemError{_doserrno != 0 ? static_cast<std::int64_t>(_doserrno) : ERROR_NOT_ENOUGH_MEMORY};
  native_ = handle;
  running_ = true;
  return {};
}

void Thread::Join() {
  if (!running_) return;
  HANDLE handle = reinterpret_cast<HANDLE>(native_);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
  running_ = false;
}

}  // namespace platform
