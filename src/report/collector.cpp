#include "report/collector.h"

#include <map>

#include "catalogue/messages.h"
#include "text/progress.h"

void FormatDigest(const std::uint8_t (&digest)[DigestBytes], char16_t (&text)[DigestHexChars + 1]) {
  for (std::size_t i = 0; i < DigestBytes; ++i) {
    text[2 * i] = kHexDigits[digest[i] >> 4];
    text[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
  }
  text[DigestHexChars] = 0;
}

void ReportResult(const ResultMessage& result, const ReportOptions& options, Tally& tally) {
  const Job& job = *result.job;
  // Lines of standard output begin with the name or the digest: escaped where stored text needs it.
  const FormatArg verdictName = FormatArg::LineName(job.name, LineEscape::Break);
  // With --status a listed file that failed says why on standard error, in place of its verdict.
  const bool verdicts = !job.isCheck || !options.statusOnly;
  if (result.kind == ResultKind::OpenFailed && job.isCheck && options.ignoreMissing &&
      result.failure.kind == platform::ErrorKind::Missing) {
    return;  // as if it had never been listed
  }
  ++tally.resultCount;
  if (job.isCheck) tally.checkSeen = true;
  if (result.kind == ResultKind::OpenFailed) {
    if (job.isCheck && verdicts) {
      WriteMessage(MessageId::FailedOpenLine, {verdictName});
    } else {
      WriteOpenFailure(result.failure, job.name);
    }
    ++tally.unopenedCount;
  } else if (result.kind == ResultKind::ReadFailed) {
    if (job.isCheck && verdicts) {
      WriteMessage(MessageId::FailedReadLine, {verdictName});
    } else {
      // A range another program has locked is no fault of the medium.
      const bool inUse = result.failure.kind == platform::ErrorKind::InUse;
      WriteMessage(inUse ? MessageId::FileInUse : MessageId::FileReadError, {job.name});
    }
    ++tally.unreadCount;
  } else if (job.isCheck) {
    bool shown = verdicts && (result.mismatch || !options.quiet);
    if (shown) WriteMessage(MessageId::CheckLine, {verdictName, result.mismatch ? kVerdictFailed : kVerdictOk});
    ++tally.computedCount;
    if (result.mismatch) ++tally.mismatchCount;
    // Checksum files may still be read as results come in.
    if (job.source >= tally.verified.size()) tally.verified.resize(job.source + std::size_t{1}, 0);
    ++tally.verified[job.source];
  } else {
    char16_t text[DigestHexChars + 1];
    FormatDigest(result.digest, text);
    // A line that ends with NUL holds any name as it is: nothing to escape.
    const FormatArg name =
        FormatArg::LineName(job.name, options.zero ? LineEscape::None : LineEscape::BackslashOrBreak);
    const std::u16string_view digest(text, DigestHexChars);
    if (options.tag) {
      WriteMessage(options.zero ? MessageId::TagLineZero : MessageId::TagLine, {name, digest});
    } else {
      WriteMessage(options.zero ? MessageId::DigestLineZero : MessageId::DigestLine, {digest, name});
    }
    ++tally.computedCount;
  }
}

ExitStatus WriteSummary(const Tally& tally, const ReportOptions& options) {
  ExitStatus status =
      (tally.unopenedCount | tally.unreadCount | tally.mismatchCount) != 0 ? ExitStatus::Failure : ExitStatus::Success;
  // Standard output goes out first, so a failure to write it shows before the summary.
  FlushOutput();
  if (options.ignoreMissing) {
    // Files were listed, but not one of them was there to be checked: no success.
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
      if (options.sources[i].jobs != 0 && (i >= tally.verified.size() || tally.verified[i] == 0)) {
        WriteMessage(MessageId::NoFileVerified, {options.sources[i].label});
        status = ExitStatus::Failure;
      }
    }
  }
  if (!tally.checkSeen || options.statusOnly) return status;
  if (tally.unopenedCount != 0) {
    WriteMessage(MessageId::WarnUnopened, {tally.unopenedCount, tally.resultCount});
  }
  if (tally.unreadCount != 0) {
    WriteMessage(MessageId::WarnUnread, {tally.unopenedCount + tally.unreadCount, tally.resultCount});
  }
  if (tally.mismatchCount != 0) {
    WriteMessage(MessageId::WarnMismatch, {tally.mismatchCount, tally.computedCount});
  }
  return status;
}

namespace {

// What the collector has written out since it last gave intake room.
struct WrittenOut {
  std::uint64_t jobs = 0;
  std::uint64_t units = 0;
  void Add(const ResultMessage& result) {
    ++jobs;
    units += result.job->name.size();
  }
  void HandBack(IntakeWindow& window) {
    window.Release(InFlight{jobs, units});
    jobs = units = 0;
  }
};

}  // namespace

Tally CollectResults(ResultQueue& results, IntakeWindow& window, ProgressCounts& counts, const ReportOptions& options) {
  Tally tally;
  tally.verified.assign(options.sources.size(), 0);
  // Results arrive as the lanes finish them; each is reported in the order
  // its file was named, held until those before it are out. Every job taken
  // gives exactly one result, and the end of intake says how many there are.
  std::map<std::uint64_t, ResultMessage> held;
  // The next job to write out: this thread's alone to change, the progress
  // line's to read.
  std::atomic<std::uint64_t>& next = counts.writtenOut;
  const auto wroteOne = [&next] { next.store(next.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); };
  std::uint64_t total = UINT64_MAX;  // known once intake has ended
  WrittenOut written;
  while (next.load(std::memory_order_relaxed) != total) {
    // Intake may be waiting for room: it gets it before this thread can wait.
    if (HandsBackRoom(written.jobs, results.AtHand())) written.HandBack(window);
    ResultMessage result = results.Take();
    if (result.kind == ResultKind::IntakeEnded) {
      total = result.jobCount;
      continue;
    }
    if (result.job->sequence == next.load(std::memory_order_relaxed) && held.empty()) {
      ReportResult(result, options, tally);
      written.Add(result);
      wroteOne();
      continue;
    }
    held.emplace(result.job->sequence, std::move(result));
    for (auto first = held.begin(); first != held.end() && first->first == next.load(std::memory_order_relaxed);
         first = held.begin()) {
      ReportResult(first->second, options, tally);
      written.Add(first->second);
      held.erase(first);
      wroteOne();
    }
  }
  return tally;
}

ExitStatus RunCollector(ResultQueue& results, IntakeWindow& window, ProgressCounts& counts,
                        const ReportOptions& options) {
  return WriteSummary(CollectResults(results, window, counts, options), options);
}
