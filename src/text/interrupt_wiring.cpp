#include "text/interrupt_wiring.h"

#include <chrono>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "text/progress.h"
#include "text/text_output.h"

namespace {

void WriteAroundProgress(platform::StandardStream stream, const char16_t* text, std::size_t units) {
  const ProgressPause pause;  // the progress line erased first
  platform::WriteConsoleText(stream, text, units);
}

void WriteOutOnInterrupt() {
  const auto deadline = std::chrono::steady_clock::now() + kInterruptWait;
  // The terminal keeps only the run's own text.
  EndProgress(deadline);
  WriteOutBefore(deadline);
}

void Tick() {
  WriteOutHeldText();
  DrawProgress();
}

}  // namespace

platform::Interrupts& HandleInterrupts() {
  ShareTerminalWith({WriteAroundProgress, EndProgress, EraseProgressAtOnce});
  // Lives as long as the process: its thread calls these until the end.
  static platform::Interrupts interrupts(WriteOutOnInterrupt, Tick, ProgressResized);
  return interrupts;
}
