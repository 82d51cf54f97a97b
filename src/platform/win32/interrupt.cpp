#include "platform/interrupt.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

void (*gWriteOut)() = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  gWriteOut();
  // The status Windows gives a console program that Ctrl+C ends.
  // Ended outright, as QuitProcess does: nothing runs under the other threads.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void OnInterrupt(void (*writeOut)()) {
  gWriteOut = writeOut;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace platform
