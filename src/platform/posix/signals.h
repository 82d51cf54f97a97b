// The one way the Linux programs end by a signal they had kept from taking
// its course (an interrupt, a reader gone away).
#pragma once

#include <pthread.h>
#include <signal.h>

namespace platform {

// `signal` again with its default action and let through on this thread:
// the process ends as if nothing had caught it.
inline void RaiseWithDefaultAction(int signal) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigaction(signal, &defaultAction, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
}

}  // namespace platform
