#include "pipeline/digest_thread.h"

#include <cstring>

#include "catalogue/messages.h"

namespace {

// Feeds one data chunk to the file's hash object, made at its first chunk, and
// gives the block back before the value is read, so the reader can refill it.
void AddChunk(BlockPool& pool, platform::HashContext& context, FileHash& file, const ChunkMessage& chunk) {
  if (file.object == nullptr) {
    platform::Result<std::unique_ptr<platform::HashObject>> object = context.CreateObject();
    if (!object) FatalError(MessageId::CreateHashFailed);
    file.object = std::move(*object);
  }
  if (chunk.byteCount != 0 && !file.object->AddData(chunk.block->data, static_cast<std::uint32_t>(chunk.byteCount))) {
    FatalError(MessageId::HashDataFailed);
  }
  ReleaseBlock(pool, chunk.block);
}

// The file's result after its last chunk: the digest, compared for a check job.
ResultMessage FinishFile(FileHash& file) {
  ResultMessage result;
  platform::Result<std::uint32_t> length = file.object->GetValue(result.digest, DigestBytes);
  if (length && *length == DigestBytes) {
    if (file.job->isCheck) result.mismatch = std::memcmp(result.digest, file.job->expected, DigestBytes) != 0;
  } else {
    // A digest that could not be obtained is never printed or verified:
    // the file counts as unread.
    WriteMessage(MessageId::GetHashParamFailed);
    result.kind = ResultKind::ReadFailed;
  }
  result.job = std::move(file.job);
  file.object.reset();
  return result;
}

}  // namespace

std::unique_ptr<platform::HashContext> AcquireHashContext(platform::HashService& hashes) {
  platform::Result<std::unique_ptr<platform::HashContext>> context = hashes.AcquireContext(HashAlgorithmId);
  if (!context) FatalError(MessageId::AcquireContextFailed);
  return std::move(*context);
}

bool HashChunk(ResultQueue& results, BlockPool& pool, platform::HashContext& context, FileHash& file,
               ChunkMessage& chunk) {
  if (chunk.job != nullptr) file.job = std::move(chunk.job);
  if (chunk.kind == ChunkKind::ReadFailed) {
    file.object.reset();
    ResultMessage failed;
    failed.kind = ResultKind::ReadFailed;
    failed.failure = chunk.failure;
    failed.job = std::move(file.job);
    PostResult(results, std::move(failed));
    return true;
  }
  AddChunk(pool, context, file, chunk);
  if (chunk.kind != ChunkKind::Last) return false;
  PostResult(results, FinishFile(file));
  return true;
}

void RunDigest(HashQueue& chunks, ResultQueue& results, JobBoard& board, std::size_t lane, BlockPool& pool,
               platform::HashService& hashes) {
  std::unique_ptr<platform::HashContext> context = AcquireHashContext(hashes);
  FileHash file;
  for (;;) {
    // Results wait for company (kResultWakeCount) while this lane has work;
    // once it runs dry, the collector gets what is queued before this waits.
    ChunkMessage chunk = chunks.Take([&results] { results.Flush(); });
    if (chunk.kind == ChunkKind::End) break;
    if (HashChunk(results, pool, *context, file, chunk)) board.FileHashed(lane);
  }
  results.Flush();
}
