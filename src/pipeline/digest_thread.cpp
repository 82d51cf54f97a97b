#include "pipeline/digest_thread.h"

#include <cstring>

#include "catalogue/messages.h"

namespace {

// Feeds one data chunk to the file's hash object, made at its first chunk, and
// gives the block back before the value is read, so the reader can refill it.
void AddChunk(BlockPool& pool, platform::HashContext& context, const ChunkMessage& chunk) {
  Job* job = chunk.job;
  if (job->hashObject == nullptr) {
    job->hashObject = context.CreateObject();
    if (job->hashObject == nullptr) FatalError(MessageId::CreateHashFailed);
  }
  if (chunk.byteCount != 0 &&
      !job->hashObject->AddData(chunk.block->data, static_cast<std::uint32_t>(chunk.byteCount))) {
    FatalError(MessageId::HashDataFailed);
  }
  ReleaseBlock(pool, chunk.block);
}

// The file's result after its last chunk: the digest, compared for a check job.
ResultMessage FinishJob(Job* job) {
  ResultMessage result;
  result.job = job;
  if (job->hashObject->GetValue(result.digest, DigestBytes) == DigestBytes) {
    if (job->isCheck) {
      result.mismatch = std::memcmp(result.digest, job->expected, DigestBytes) != 0;
    }
  } else {
    // A digest that could not be obtained is never printed or verified:
    // the file counts as unread.
    WriteMessage(MessageId::GetHashParamFailed);
    result.kind = ResultKind::ReadFailed;
  }
  job->hashObject.reset();
  return result;
}

}  // namespace

std::unique_ptr<platform::HashContext> AcquireHashContext(platform::HashService& hashes) {
  std::unique_ptr<platform::HashContext> context = hashes.AcquireContext(HashAlgorithmId);
  if (context == nullptr) FatalError(MessageId::AcquireContextFailed);
  return context;
}

bool HashChunk(Pipeline& pipeline, BlockPool& pool, platform::HashContext& context, const ChunkMessage& chunk) {
  if (chunk.kind == ChunkKind::ReadFailed) {
    chunk.job->hashObject.reset();
    ResultMessage failed;
    failed.kind = ResultKind::ReadFailed;
    failed.job = chunk.job;
    PostResult(pipeline, failed);
    return true;
  }
  AddChunk(pool, context, chunk);
  if (chunk.kind != ChunkKind::Last) return false;
  PostResult(pipeline, FinishJob(chunk.job));
  return true;
}

void RunDigest(Pipeline& pipeline, std::size_t lane, BlockPool& pool, platform::HashService& hashes) {
  std::unique_ptr<platform::HashContext> context = AcquireHashContext(hashes);
  for (;;) {
    // Results are not flushed when this thread runs dry: the collector takes
    // them by the count, at its next look (kPollMillis at most) or with the
    // end, which spares a wake for every file the reader is slower to open
    // than this thread is to hash.
    ChunkMessage chunk = TakeChunk(pipeline, lane);
    if (chunk.kind == ChunkKind::End) break;
    // Counted after the result is out, so the reader's own results follow it.
    if (HashChunk(pipeline, pool, *context, chunk))
      pipeline.filesFinished[lane].fetch_add(1, std::memory_order_release);
  }
  ResultMessage end;
  end.kind = ResultKind::End;
  PostResult(pipeline, end);
}
