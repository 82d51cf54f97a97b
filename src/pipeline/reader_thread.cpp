#include "pipeline/reader_thread.h"

namespace {

platform::FileHandle OpenUncached(const std::u16string& name) {
  return platform::OpenForReading(name, platform::FileCaching::Bypass);
}

// Closes the file when its last message is out, on every path; standard
// input stays open for the run.
struct CloseAtEnd {
  const FileService& files;
  platform::FileHandle& file;
  bool keepOpen;
  ~CloseAtEnd() {
    if (!keepOpen) files.close(file);
  }
};

// Reads the open file chunk by chunk onto the hash queue, the last chunk or
// the read failure last.
void ReadChunks(Pipeline& pipeline, BlockPool& pool, const FileService& files,
                platform::FileHandle& file, Job* job) {
  for (;;) {
    Block* block = TryAcquireBlock(pool);
    if (block == nullptr) {
      // Every block is queued or being hashed: let the digest thread see all
      // of them before this thread waits for one.
      FlushChunks(pipeline);
      block = AcquireBlock(pool);
    }
    std::uint32_t count = 0;
    if (!files.read(file, block->data, static_cast<std::uint32_t>(block->capacity), &count)) {
      ReleaseBlock(pool, block);
      ChunkMessage failed;
      failed.kind = ChunkKind::ReadFailed;
      failed.job = job;
      PostChunk(pipeline, failed);
      return;
    }
    ChunkMessage chunk;
    chunk.kind = count < kBlockBytes ? ChunkKind::Last : ChunkKind::Part;
    chunk.block = block;
    chunk.byteCount = count;
    chunk.job = job;
    PostChunk(pipeline, chunk);
    if (chunk.kind == ChunkKind::Last) return;
  }
}

}  // namespace

const FileService& PlatformFileService() {
  static const FileService service{OpenUncached, platform::ReadFully, platform::CloseFile};
  return service;
}

void RunReader(Pipeline& pipeline, BlockPool& pool, const FileService& files) {
  while (Job* job = TakeJob(pipeline)) {
    // "-" of a compute run is standard input, read as it comes; a second one
    // finds it used up and hashes nothing.
    platform::FileHandle file;
    if (job->fromStandardInput) {
      file = platform::StandardInput();
    } else if (job->listed && platform::RefusedWhenListed(job->name)) {
      // Written elsewhere, it means a file that this platform cannot name.
      file = platform::FailedOpen(platform::OpenFailure::Missing);
    } else {
      file = files.open(job->name);
    }
    if (!file.IsValid()) {
      ResultMessage failed;
      failed.kind = ResultKind::OpenFailed;
      failed.openFailure = file.failure;
      failed.job = job;
      PostResult(pipeline, failed);
      continue;
    }
    CloseAtEnd closer{files, file, job->fromStandardInput};
    ReadChunks(pipeline, pool, files, file, job);
  }
  ChunkMessage end;
  end.kind = ChunkKind::End;
  PostChunk(pipeline, end);
}

int ReaderThread() {
  RunReader(*gPipeline, *gBlockPool, PlatformFileService());
  return 0;
}
