#include "pipeline/reader_thread.h"

namespace {

// Reads the open file chunk by chunk onto the hash queue, the last chunk or
// the read failure last.
void ReadChunks(Pipeline& pipeline, BlockPool& pool, platform::FileService& files, platform::FileHandle& file,
                Job* job) {
  for (;;) {
    Block* block = TryAcquireBlock(pool);
    if (block == nullptr) {
      // Every block is queued or being hashed: let the digest thread see all
      // of them before this thread waits for one.
      FlushChunks(pipeline);
      block = AcquireBlock(pool);
    }
    platform::ReadResult read = files.Read(file, block->data, static_cast<std::uint32_t>(block->capacity));
    if (read.failed) {
      ReleaseBlock(pool, block);
      ChunkMessage failed;
      failed.kind = ChunkKind::ReadFailed;
      failed.job = job;
      PostChunk(pipeline, failed);
      return;
    }
    ChunkMessage chunk;
    chunk.kind = read.count < kBlockBytes ? ChunkKind::Last : ChunkKind::Part;
    chunk.block = block;
    chunk.byteCount = read.count;
    chunk.job = job;
    PostChunk(pipeline, chunk);
    if (chunk.kind == ChunkKind::Last) return;
  }
}

}  // namespace

void RunReader(Pipeline& pipeline, BlockPool& pool, platform::FileService& files) {
  while (Job* job = TakeJob(pipeline)) {
    // "-" of a compute run is standard input, read as it comes and never
    // closed; a second one finds it used up and hashes nothing.
    platform::OwnedFile file;
    if (job->fromStandardInput) {
      file = platform::OwnedFile(platform::StandardInput());
    } else if (job->listed && platform::RefusedWhenListed(job->name)) {
      // Written elsewhere, it means a file that this platform cannot name.
      file = platform::OwnedFile(platform::FailedOpen(platform::OpenFailure::Missing));
    } else {
      file = platform::OwnedFile(files.Open(job->name, platform::FileCaching::Bypass), &files);
    }
    if (!file.IsValid()) {
      ResultMessage failed;
      failed.kind = ResultKind::OpenFailed;
      failed.openFailure = file.Get().failure;
      failed.job = job;
      PostResult(pipeline, failed);
      continue;
    }
    // Closed when its last message is out, on every path.
    ReadChunks(pipeline, pool, files, file.Get(), job);
  }
  ChunkMessage end;
  end.kind = ChunkKind::End;
  PostChunk(pipeline, end);
}
