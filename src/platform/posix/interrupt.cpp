#include "platform/interrupt.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <initializer_list>

#include <pthread.h>
#include <signal.h>

#include "platform/posix/signals.h"

namespace platform {
namespace {

// The owner's, for the signal thread.
void (*gWriteOut)() = nullptr;
void (*gTick)() = nullptr;
void (*gResized)() = nullptr;
sigset_t gTaken;                      // the signals that end the run, and SIGWINCH
std::atomic<bool> gWritesOut{false};  // its thread runs

void* WaitForSignal(void*) {
  const timespec tick{0, kTickMillis * 1000000L};
  int signal;
  while ((signal = ::sigtimedwait(&gTaken, nullptr, &tick)) < 0 || signal == SIGWINCH) {
    if (signal == SIGWINCH) {
      gResized();
    } else if (errno == EAGAIN) {
      gTick();
    }
  }
  gWriteOut();
  RaiseWithDefaultAction(signal);
  return nullptr;
}

}  // namespace

Interrupts::Interrupts(void (*writeOut)(), void (*tick)(), void (*resized)()) : owns_(true) {
  assert(gWriteOut == nullptr && "one owner of the interrupts a process");
  gWriteOut = writeOut;
  gTick = tick;
  gResized = resized;
  sigemptyset(&gTaken);
  // Ignored by default, so taken here for nothing but the news of a new width.
  sigaddset(&gTaken, SIGWINCH);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored at start (nohup, a background job) stays ignored.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&gTaken, signal);
  }
}

void Interrupts::Run() {
  // The first call comes before any other thread is started (Thread::Start
  // makes it), so the signals are blocked here before any thread can
  // inherit them unblocked, and later calls only read the flag.
  if (!owns_ || asked_.exchange(true)) return;
  if (::pthread_sigmask(SIG_BLOCK, &gTaken, nullptr) != 0) return;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  ::pthread_attr_setstacksize(&attributes, std::size_t{64} * 1024);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  bool started = ::pthread_create(&id, &attributes, WaitForSignal, nullptr) == 0;
  ::pthread_attr_destroy(&attributes);
  // Without the thread the signals keep their default action.
  if (!started) ::pthread_sigmask(SIG_UNBLOCK, &gTaken, nullptr);
  gWritesOut.store(started, std::memory_order_release);
}

bool InterruptsWriteOut() { return gWritesOut.load(std::memory_order_acquire); }

}  // namespace platform
