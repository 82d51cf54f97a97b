// The statuses a run ends with, and who decides each.
#pragma once

// The collector decides between Success and Failure from the results, and the
// entry turns Success into Failure when a name list or checksum file failed.
// Fatal comes from whoever meets an environmental failure: no memory, the
// hash service, the block pool, a thread that cannot start, a standard output
// that cannot take its text. An end by a signal (Linux) or by Ctrl+C
// (Windows) is the platform's own (platform/interrupt.h).
enum class ExitStatus : int {
  Success = 0,
  Failure = 1,
  Fatal = -1,  // seen as 255 on Linux, 0xFFFFFFFF on Windows
};

// The worse of two statuses: Fatal over Failure over Success.
inline ExitStatus Worse(ExitStatus a, ExitStatus b) {
  auto rank = [](ExitStatus s) { return s == ExitStatus::Fatal ? 2 : s == ExitStatus::Failure ? 1 : 0; };
  return rank(a) >= rank(b) ? a : b;
}
