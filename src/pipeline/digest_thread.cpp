#include "pipeline/digest_thread.h"

#include <cstring>

#include "app/messages.h"

const HashService& PlatformHashService() {
  static const HashService service{
      platform::AcquireHashContext, platform::CreateHash,  platform::HashData,
      platform::GetHashValue,       platform::DestroyHash, platform::ReleaseHashContext,
  };
  return service;
}

void RunDigest(Pipeline& pipeline, BlockPool& pool, const HashService& hashes) {
  platform::HashProvider* provider = nullptr;
  if (!hashes.acquireContext(HashAlgorithmId, &provider)) {
    FatalError(MessageId::AcquireContextFailed);
  }
  for (;;) {
    ChunkMessage chunk = TakeChunk(pipeline);
    if (chunk.isEnd) break;
    Job* job = chunk.job;
    if (chunk.readFailed) {
      if (job->hashHandle != nullptr) hashes.destroyHash(job->hashHandle);
      job->hashHandle = nullptr;
      ResultMessage failed;
      failed.readFailed = 1;
      failed.job = job;
      PostResult(pipeline, failed);
      continue;
    }
    if (job->hashHandle == nullptr &&
        !hashes.createHash(provider, HashAlgorithmId, &job->hashHandle)) {
      FatalError(MessageId::CreateHashFailed);
    }
    if (chunk.byteCount != 0 &&
        !hashes.hashData(job->hashHandle, chunk.block->data,
                         static_cast<std::uint32_t>(chunk.byteCount))) {
      FatalError(MessageId::HashDataFailed);
    }
    // Back to the pool before the digest is read, so the reader can refill it.
    ReleaseBlock(pool, chunk.block);
    if (!chunk.isLast) continue;

    ResultMessage result;
    result.job = job;
    std::uint32_t length = DigestBytes;
    if (hashes.getHashParam(job->hashHandle, result.digest, &length) && length == DigestBytes) {
      if (job->isCheck) {
        result.mismatch = std::memcmp(result.digest, job->expected, DigestBytes) != 0 ? 1 : 0;
      }
    } else {
      // A digest that could not be obtained is never printed or verified:
      // the file counts as unread.
      WriteMessage(MessageId::GetHashParamFailed);
      result.readFailed = 1;
    }
    hashes.destroyHash(job->hashHandle);
    job->hashHandle = nullptr;
    PostResult(pipeline, result);
  }
  ResultMessage end;
  end.isEnd = 1;
  PostResult(pipeline, end);
  hashes.releaseContext(provider);
}

int DigestThread() {
  RunDigest(*gPipeline, *gBlockPool, PlatformHashService());
  return 0;
}
