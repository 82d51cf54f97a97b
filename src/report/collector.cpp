#include "report/collector.h"

#include "app/messages.h"

void FormatDigest(const std::uint8_t (&digest)[DigestBytes], char16_t (&text)[DigestHexChars + 1]) {
  for (std::size_t i = 0; i < DigestBytes; ++i) {
    text[2 * i] = kHexDigits[digest[i] >> 4];
    text[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
  }
  text[DigestHexChars] = 0;
}

int RunCollector(Pipeline& pipeline) {
  std::int32_t resultCount = 0;
  std::int32_t unopenedCount = 0;
  std::int32_t unreadCount = 0;
  std::int32_t computedCount = 0;
  std::int32_t mismatchCount = 0;
  bool verdictSeen = false;

  for (;;) {
    ResultMessage result = TakeResult(pipeline);
    if (result.isEnd) break;
    ++resultCount;
    Job* job = result.job;
    if (result.openFailed) {
      WriteMessage(job->isCheck ? MessageId::FailedOpenLine : MessageId::NoSuchFile, {job->name});
      ++unopenedCount;
    } else if (result.readFailed) {
      WriteMessage(job->isCheck ? MessageId::FailedReadLine : MessageId::FileReadError, {job->name});
      ++unreadCount;
    } else if (job->isCheck) {
      WriteMessage(MessageId::CheckLine,
                   {job->name, result.mismatch ? kVerdictFailed : kVerdictOk});
      ++computedCount;
      if (result.mismatch) ++mismatchCount;
      verdictSeen = true;
    } else {
      char16_t text[DigestHexChars + 1];
      FormatDigest(result.digest, text);
      WriteMessage(MessageId::DigestLine, {std::u16string_view(text, DigestHexChars), job->name});
      ++computedCount;
    }
    delete job;
  }

  if (!verdictSeen) return 0;
  if (unopenedCount != 0) WriteMessage(MessageId::WarnUnopened, {unopenedCount, resultCount});
  if (unreadCount != 0) {
    WriteMessage(MessageId::WarnUnread, {unopenedCount + unreadCount, resultCount});
  }
  if (mismatchCount != 0) WriteMessage(MessageId::WarnMismatch, {mismatchCount, computedCount});
  return (unopenedCount | unreadCount | mismatchCount) != 0 ? 1 : 0;
}

int Collector() { return RunCollector(*gPipeline); }
