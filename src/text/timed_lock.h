// A lock taken by a deadline, for the paths that end a run: the output
// streams' and the progress line's.
#pragma once

#include <chrono>
#include <mutex>

// Takes `lock` if it comes free before `deadline`, trying in short steps
// rather than through try_lock_until: that waits in pthread_mutex_clocklock,
// which ThreadSanitizer (clang 14) does not see, so it would call every
// access made under the lock a race.
bool LockBefore(std::timed_mutex& lock, std::chrono::steady_clock::time_point deadline);
