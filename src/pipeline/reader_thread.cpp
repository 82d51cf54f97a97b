#include "pipeline/reader_thread.h"

namespace {

platform::FileHandle OpenUncached(const std::u16string& name) {
  return platform::OpenForReading(name, platform::FileCaching::Bypass);
}

}  // namespace

const FileService& PlatformFileService() {
  static const FileService service{OpenUncached, platform::ReadFully, platform::CloseFile};
  return service;
}

void RunReader(Pipeline& pipeline, BlockPool& pool, const FileService& files) {
  while (Job* job = TakeJob(pipeline)) {
    platform::FileHandle file = files.open(job->name);
    if (!file.IsValid()) {
      ResultMessage failed;
      failed.openFailed = 1;
      failed.job = job;
      PostResult(pipeline, failed);
      continue;
    }
    for (;;) {
      Block* block = AcquireBlock(pool);
      std::uint32_t count = 0;
      if (!files.read(file, block->data, static_cast<std::uint32_t>(block->capacity), &count)) {
        ReleaseBlock(pool, block);
        ChunkMessage failed;
        failed.isLast = 1;
        failed.readFailed = 1;
        failed.job = job;
        PostChunk(pipeline, failed);
        break;
      }
      ChunkMessage chunk;
      chunk.isLast = count < kBlockBytes ? 1 : 0;
      chunk.block = block;
      chunk.byteCount = count;
      chunk.job = job;
      PostChunk(pipeline, chunk);
      if (chunk.isLast) break;
    }
    // After the file's last message, never before.
    files.close(file);
  }
  ChunkMessage end;
  end.isEnd = 1;
  PostChunk(pipeline, end);
}

int ReaderThread() {
  RunReader(*gPipeline, *gBlockPool, PlatformFileService());
  return 0;
}
