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

void HandleInterrupts() {
  ShareTerminalWith({WriteAroundProgress, EndProgress, EraseProgressAtOnce});
  platform::OnInterrupt(WriteOutOnInterrupt, Tick, ProgressResized);
}
