#include "pipeline/reader_thread.h"

#include <vector>

namespace {

// A file being read for one digest lane.
struct Slot {
  Job* job = nullptr;  // null: the slot is free
  platform::OwnedFile file;
};

// Takes jobs until one opens, posting the open failures on the way; false
// when the queue is empty.
bool OpenNext(Pipeline& pipeline, platform::FileService& files, std::uint32_t lane, Slot& slot) {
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
    job->lane = lane;
    slot.job = job;
    slot.file = std::move(file);
    return true;
  }
  return false;
}

// Reads the slot's next block onto its lane's hash queue; after the file's
// last chunk or its read failure, closes the file and frees the slot.
void ReadBlock(Pipeline& pipeline, BlockPool& pool, platform::FileService& files, Slot& slot) {
  Block* block = TryAcquireBlock(pool);
  if (block == nullptr) {
    // Every block is queued or being hashed: let the lanes see all of them
    // before this thread waits for one.
    FlushChunks(pipeline);
    block = AcquireBlock(pool);
  }
  ChunkMessage chunk;
  chunk.job = slot.job;
  platform::ReadResult read = files.Read(slot.file.Get(), block->data, static_cast<std::uint32_t>(block->capacity));
  if (read.failed) {
    ReleaseBlock(pool, block);
    chunk.kind = ChunkKind::ReadFailed;
  } else {
    chunk.kind = read.count < kBlockBytes ? ChunkKind::Last : ChunkKind::Part;
    chunk.block = block;
    chunk.byteCount = read.count;
  }
  PostChunk(pipeline, slot.job->lane, chunk);
  if (chunk.kind != ChunkKind::Part) {
    slot.file = platform::OwnedFile();  // closed once its last message is out
    slot.job = nullptr;
  }
}

}  // namespace

void RunReader(Pipeline& pipeline, BlockPool& pool, platform::FileService& files) {
  // One file open per lane, read a block at a time in turn, so that every
  // lane has work while files remain; with one lane, file after file.
  std::vector<Slot> slots(pipeline.laneCount);
  bool jobsLeft = true;
  for (bool reading = true; reading;) {
    reading = false;
    for (std::uint32_t lane = 0; lane < slots.size(); ++lane) {
      Slot& slot = slots[lane];
      if (slot.job == nullptr && jobsLeft) jobsLeft = OpenNext(pipeline, files, lane, slot);
      if (slot.job == nullptr) continue;
      ReadBlock(pipeline, pool, files, slot);
      reading = true;
    }
  }
  ChunkMessage end;
  end.kind = ChunkKind::End;
  for (std::size_t lane = 0; lane < slots.size(); ++lane) PostChunk(pipeline, lane, end);
}
