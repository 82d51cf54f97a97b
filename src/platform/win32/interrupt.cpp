#include "platform/interrupt.h"

#include <cassert>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The owner's, for the tick thread and the console's handler.
void (*gWriteOut)() = nullptr;
void (*gTick)() = nullptr;
void (*gResized)() = nullptr;

DWORD WINAPI Tick(void*) {
  for (;;) {
    ::Sleep(kTickMillis);
    gResized();
    gTick();
  }
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  gWriteOut();
  // The status Windows gives a console program that Ctrl+C ends.
  // Ended outright, as QuitProcess does: nothing runs under the other threads.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

Interrupts::Interrupts(void (*writeOut)(), void (*tick)(), void (*resized)()) : owns_(true) {
  assert(gWriteOut == nullptr && "one owner of the interrupts a process");
  gWriteOut = writeOut;
  gTick = tick;
  gResized = resized;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void Interrupts::Run() {
  if (!owns_ || asked_.exchange(true)) return;
  // Without the thread there are no ticks; nothing else changes.
  HANDLE thread = ::CreateThread(nullptr, 64 * 1024, Tick, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread != nullptr) ::CloseHandle(thread);
}

// The console calls OnControl on a thread of its own from the owner's making on.
bool InterruptsWriteOut() { return gWriteOut != nullptr; }

}  // namespace platform
