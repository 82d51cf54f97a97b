#include "platform/thread.h"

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
  DWORD_PTR process = 0, system = 0;
  unsigned cores = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++cores;
  }
  return cores == 0 ? 1 : cores;
}

Result<void> Thread::Start(std::function<void()> body, std::size_t stackBytes) {
  if (running_) return SystemError{ERROR_BUSY};
  if (stackBytes > 0xFFFFFFFFu) return SystemError{ERROR_NOT_ENOUGH_MEMORY};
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
