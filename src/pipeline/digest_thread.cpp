#include "pipeline/digest_thread.h"

#include <cstring>

#include "catalogue/messages.h"

namespace {

// Feeds one data chunk to the file's hash object, made at its first chunk, and
// gives the block back before the digest is read, so the reader can refill it.
void HashChunk(BlockPool& pool, const HashService& hashes, platform::HashProvider* provider,
               const ChunkMessage& chunk) {
  Job* job = chunk.job;
  if (job->hashHandle == nullptr) {
    platform::HashObject* object = nullptr;
    if (!hashes.createHash(provider, HashAlgorithmId, &object)) {
      FatalError(MessageId::CreateHashFailed);
    }
    job->hashHandle = platform::HashObjectPtr(object, {hashes.destroyHash});
  }
  if (chunk.byteCount != 0 &&
      !hashes.hashData(job->hashHandle.get(), chunk.block->data,
                       static_cast<std::uint32_t>(chunk.byteCount))) {
    FatalError(MessageId::HashDataFailed);
  }
  ReleaseBlock(pool, chunk.block);
}

// The file's result after its last chunk: the digest, compared for a check job.
ResultMessage FinishJob(const HashService& hashes, Job* job) {
  ResultMessage result;
  result.job = job;
  std::uint32_t length = DigestBytes;
  if (hashes.getHashParam(job->hashHandle.get(), result.digest, &length) && length == DigestBytes) {
    if (job->isCheck) {
      result.mismatch = std::memcmp(result.digest, job->expected, DigestBytes) != 0;
    }
  } else {
    // A digest that could not be obtained is never printed or verified:
    // the file counts as unread.
    WriteMessage(MessageId::GetHashParamFailed);
    result.kind = ResultKind::ReadFailed;
  }
  job->hashHandle.reset();
  return result;
}

}  // namespace

const HashService& PlatformHashService() {
  static const HashService service{
      platform::AcquireHashContext, platform::CreateHash,  platform::HashData,
      platform::GetHashValue,       platform::DestroyHash, platform::ReleaseHashContext,
  };
  return service;
}

void RunDigest(Pipeline& pipeline, BlockPool& pool, const HashService& hashes) {
  platform::HashProvider* acquired = nullptr;
  if (!hashes.acquireContext(HashAlgorithmId, &acquired)) {
    FatalError(MessageId::AcquireContextFailed);
  }
  platform::HashProviderPtr provider(acquired, {hashes.releaseContext});
  for (;;) {
    // Results are not flushed when this thread runs dry: the collector takes
    // them by the count, at its next look (kPollMillis at most) or with the
    // end, which spares a wake for every file the reader is slower to open
    // than this thread is to hash.
    ChunkMessage chunk = TakeChunk(pipeline);
    if (chunk.kind == ChunkKind::End) break;
    if (chunk.kind == ChunkKind::ReadFailed) {
      chunk.job->hashHandle.reset();
      ResultMessage failed;
      failed.kind = ResultKind::ReadFailed;
      failed.job = chunk.job;
      PostResult(pipeline, failed);
      continue;
    }
    HashChunk(pool, hashes, provider.get(), chunk);
    if (chunk.kind == ChunkKind::Last) PostResult(pipeline, FinishJob(hashes, chunk.job));
  }
  ResultMessage end;
  end.kind = ResultKind::End;
  PostResult(pipeline, end);
}

int DigestThread() {
  RunDigest(*gPipeline, *gBlockPool, PlatformHashService());
  return 0;
}
