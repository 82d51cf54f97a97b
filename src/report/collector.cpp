#include "report/collector.h"

#include "catalogue/messages.h"

void FormatDigest(const std::uint8_t (&digest)[DigestBytes], char16_t (&text)[DigestHexChars + 1]) {
  for (std::size_t i = 0; i < DigestBytes; ++i) {
    text[2 * i] = kHexDigits[digest[i] >> 4];
    text[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
  }
  text[DigestHexChars] = 0;
}

void ReportResult(const ResultMessage& result, Tally& tally) {
  const Job& job = *result.job;
  // Lines of standard output begin with the name or the digest: escaped where stored text needs it.
  const FormatArg verdictName = FormatArg::LineName(job.name, LineEscape::Break);
  ++tally.resultCount;
  if (job.isCheck) tally.checkSeen = true;
  if (result.openFailed) {
    if (job.isCheck) {
      WriteMessage(MessageId::FailedOpenLine, {verdictName});
    } else {
      WriteMessage(MessageId::NoSuchFile, {job.name});
    }
    ++tally.unopenedCount;
  } else if (result.readFailed) {
    if (job.isCheck) {
      WriteMessage(MessageId::FailedReadLine, {verdictName});
    } else {
      WriteMessage(MessageId::FileReadError, {job.name});
    }
    ++tally.unreadCount;
  } else if (job.isCheck) {
    WriteMessage(MessageId::CheckLine, {verdictName, result.mismatch ? kVerdictFailed : kVerdictOk});
    ++tally.computedCount;
    if (result.mismatch) ++tally.mismatchCount;
  } else {
    char16_t text[DigestHexChars + 1];
    FormatDigest(result.digest, text);
    WriteMessage(MessageId::DigestLine, {std::u16string_view(text, DigestHexChars),
                                         FormatArg::LineName(job.name, LineEscape::BackslashOrBreak)});
    ++tally.computedCount;
  }
}

int WriteSummary(const Tally& tally) {
  int status = (tally.unopenedCount | tally.unreadCount | tally.mismatchCount) != 0 ? 1 : 0;
  if (!tally.checkSeen) return status;
  // Standard output goes out first, so a failure to write it shows before the summary.
  FlushOutput();
  if (tally.unopenedCount != 0) {
    WriteMessage(MessageId::WarnUnopened, {tally.unopenedCount, tally.resultCount});
  }
  if (tally.unreadCount != 0) {
    WriteMessage(MessageId::WarnUnread,
                 {tally.unopenedCount + tally.unreadCount, tally.resultCount});
  }
  if (tally.mismatchCount != 0) {
    WriteMessage(MessageId::WarnMismatch, {tally.mismatchCount, tally.computedCount});
  }
  return status;
}

int RunCollector(Pipeline& pipeline) {
  Tally tally;
  for (;;) {
    ResultMessage result = TakeResult(pipeline);
    if (result.isEnd) break;
    // The job has come the whole way by pointer; its one result makes it ours.
    std::unique_ptr<Job> job(result.job);
    ReportResult(result, tally);
  }
  return WriteSummary(tally);
}

int Collector() { return RunCollector(*gPipeline); }
