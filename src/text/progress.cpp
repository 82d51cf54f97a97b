#include "text/progress.h"

#include <array>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "text/progress_line.h"
#include "text/timed_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

// The run's counts and its job board, for the tick, which takes no argument:
// set by StartProgress before the signal thread runs.
ProgressCounts* gCounts = nullptr;
// The board while it lasts, asked under gJobsLock, which the tick only tries
// and ForgetPostedJobs takes; the tick's last answer, the tick's own.
std::mutex gJobsLock;
PostedJobs* gJobs = nullptr;  // guarded by gJobsLock
std::uint64_t gLastPosted = 0;
bool gLastIntakeEnded = false;

bool gHeldWhileIntake = false;
Clock::time_point gStart;
std::atomic<int> gColumns{0};

// Drawing and erasing, and every text to a terminal while the line may show,
// go under this lock: so nothing is written between an erase and its text.
// Writers take it after their stream's lock; the tick only tries it.
std::timed_mutex gLineLock;
std::atomic<bool> gActive{false};  // the line may be drawn: started and not ended
std::atomic<bool> gDrawn{false};   // on the screen now; changed under gLineLock
std::u16string gShownLine;         // what is drawn; guarded by gLineLock

// The names of the files opened, for the one the output waits for: each
// lane's reader's last, which holds a long file while it is read, and the
// last kRecentNames by their place in the run, which hold a file still being
// hashed after its reader went on. Each slot is written by one file's open
// and only tried by the tick.
struct NameSlot {
  std::mutex lock;
  std::uint64_t sequence = UINT64_MAX;  // guarded by lock, as is name
  std::u16string name;
};
constexpr std::size_t kLaneNames = kProgressLanes;
constexpr std::size_t kRecentNames = 256;
using NameSlots = std::array<NameSlot, kLaneNames + kRecentNames>;

// Made at their first use, while the line may show: made at load, their
// five pages cost every run their faults, some microseconds of a one-file run.
NameSlots& Names() {
  static NameSlots names;
  return names;
}

void Remember(NameSlot& slot, std::uint64_t sequence, std::u16string_view name) {
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.sequence = sequence;
  slot.name.assign(name);
}

// The bytes read at each of the last ticks (the tick's own): the rate is
// taken over the last few seconds.
struct Sample {
  Clock::time_point at;
  std::uint64_t bytes = 0;
};
constexpr std::size_t kSamples = 16;  // 3.2 s of ticks
std::array<Sample, kSamples> gSamples;
std::size_t gSampleCount = 0;
std::size_t gSampleNext = 0;
// A rate over less than this says little.
constexpr auto kShortestRateSpan = std::chrono::milliseconds(400);

constexpr int kUnknownWidth = 80;

void AddSample(Clock::time_point at, std::uint64_t bytes) {
  gSamples[gSampleNext] = {at, bytes};
  gSampleNext = (gSampleNext + 1) % kSamples;
  if (gSampleCount < kSamples) ++gSampleCount;
}

double RateAt(Clock::time_point now, std::uint64_t bytes) {
  const Sample& oldest = gSamples[(gSampleNext + kSamples - gSampleCount) % kSamples];
  const std::chrono::duration<double> span = now - oldest.at;
  if (gSampleCount == 0 || now - oldest.at < kShortestRateSpan) return -1;
  return static_cast<double>(bytes - oldest.bytes) / span.count();
}

}  // namespace

std::u16string WaitedName(std::uint64_t writtenOut) {
  const std::uint64_t next = writtenOut;
  std::uint64_t best = UINT64_MAX;
  std::u16string name;
  for (NameSlot& slot : Names()) {
    std::unique_lock<std::mutex> hold(slot.lock, std::try_to_lock);
    if (!hold.owns_lock() || slot.sequence < next || slot.sequence >= best) continue;
    best = slot.sequence;
    name = slot.name;
  }
  return name;
}

namespace {

// The jobs posted so far, from the board if it answers now; once intake has
// ended the count is final and the board is asked no more.
void LookAtJobs() {
  if (gLastIntakeEnded) return;
  std::unique_lock<std::mutex> hold(gJobsLock, std::try_to_lock);
  if (!hold.owns_lock() || gJobs == nullptr) return;
  std::uint64_t posted = 0;
  bool final = false;
  if (!gJobs->TryPosted(posted, final)) return;
  gLastPosted = posted;
  gLastIntakeEnded = final;
}

ProgressFigures Figures(const ProgressCounts& counts) {
  LookAtJobs();
  ProgressFigures f;
  f.filesFinal = gLastIntakeEnded;
  f.filesPosted = gLastPosted;
  f.filesDone = std::min(counts.writtenOut.load(std::memory_order_relaxed), f.filesPosted);
  const std::uint64_t opened = counts.opened.load(std::memory_order_acquire);
  f.bytesTotal = counts.bytesOpened.load(std::memory_order_relaxed);
  f.bytesTotalKnown = f.filesFinal && opened == f.filesPosted && !counts.unsized.load(std::memory_order_relaxed);
  f.bytesDone = counts.bytesRead.load(std::memory_order_relaxed);
  return f;
}

}  // namespace

void StartProgress(bool wanted, bool heldWhileIntake, bool errorOnConsole, ProgressCounts& counts, PostedJobs& jobs,
                   platform::Interrupts& interrupts) {
  if (!wanted || !errorOnConsole || !platform::RedrawsLines()) return;
  gCounts = &counts;
  {
    std::lock_guard<std::mutex> hold(gJobsLock);
    gJobs = &jobs;
  }
  gHeldWhileIntake = heldWhileIntake;
  gColumns = platform::TerminalWidth(platform::StandardStream::Error);
  gStart = Clock::now();
  AddSample(gStart, 0);
  counts.counting = true;
  gActive = true;
  interrupts.Run();  // the ticks draw the line
}

void ForgetPostedJobs(const PostedJobs& jobs) {
  std::lock_guard<std::mutex> hold(gJobsLock);
  if (gJobs == &jobs) gJobs = nullptr;
}

void ProgressCounts::Opened(std::size_t lane, std::uint64_t sequence, std::u16string_view name, std::uint64_t bytes,
                            bool sized) {
  if (!Counting()) return;
  NameSlots& names = Names();
  Remember(names[lane % kLaneNames], sequence, name);
  Remember(names[kLaneNames + sequence % kRecentNames], sequence, name);
  bytesOpened.fetch_add(bytes, std::memory_order_relaxed);
  if (!sized) unsized.store(true, std::memory_order_relaxed);
  opened.fetch_add(1, std::memory_order_release);
}

ProgressPause::ProgressPause() {
  if (!gActive.load(std::memory_order_relaxed)) return;
  gLineLock.lock();
  held_ = true;
  if (gDrawn.load(std::memory_order_relaxed)) {
    platform::EraseConsoleLine(platform::StandardStream::Error);
    gDrawn = false;
  }
}

ProgressPause::~ProgressPause() {
  if (held_) gLineLock.unlock();
}

void DrawProgress() {
  // Acquire: what StartProgress set up, with the signal thread already running.
  if (!gActive.load(std::memory_order_acquire)) return;
  const Clock::time_point now = Clock::now();
  const ProgressFigures counted = Figures(*gCounts);
  const double rate = RateAt(now, counted.bytesDone);
  AddSample(now, counted.bytesDone);
  if (now - gStart < std::chrono::milliseconds(kProgressDelayMillis)) return;
  if (gHeldWhileIntake && !counted.filesFinal) return;
  ProgressFigures f = counted;
  f.bytesPerSecond = rate;
  const std::u16string name = WaitedName(gCounts->writtenOut.load(std::memory_order_relaxed));
  f.name = name;
  const int columns = gColumns.load(std::memory_order_relaxed);
  std::u16string line = ProgressLine(f, static_cast<std::size_t>(columns > 0 ? columns : kUnknownWidth));
  // Never waits: not for a writer, nor for a terminal that takes nothing now
  // (scrolling stopped), since interrupts are taken on this thread too.
  std::unique_lock<std::timed_mutex> hold(gLineLock, std::try_to_lock);
  if (!hold.owns_lock() || !gActive.load(std::memory_order_relaxed)) return;
  if (gDrawn.load(std::memory_order_relaxed) && line == gShownLine) return;
  if (!platform::AwaitWritable(platform::StandardStream::Error, 0)) return;
  platform::DrawConsoleLine(platform::StandardStream::Error, line.data(), line.size());
  gShownLine = std::move(line);
  gDrawn = true;
}

void ProgressResized() {
  if (gActive.load(std::memory_order_acquire)) {
    gColumns = platform::TerminalWidth(platform::StandardStream::Error);
  }
}

void EndProgress(Clock::time_point deadline) {
  if (gCounts == nullptr) return;
  if (!LockBefore(gLineLock, deadline)) {
    gActive = false;
    return;
  }
  // The lock stays held: nothing is drawn after the end.
  gActive = false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (gDrawn.load(std::memory_order_relaxed) &&
      platform::AwaitWritable(platform::StandardStream::Error, static_cast<int>(std::max<std::int64_t>(0, left)))) {
    platform::EraseConsoleLine(platform::StandardStream::Error);
  }
  gDrawn = false;
}

void EraseProgressAtOnce() {
  if (gCounts != nullptr && gDrawn.load(std::memory_order_relaxed)) {
    platform::EraseConsoleLine(platform::StandardStream::Error);
  }
}
