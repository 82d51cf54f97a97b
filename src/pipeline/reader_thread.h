// The reader thread: opens each queued file and reads it in 2 MiB blocks.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/file.h"

// The file operations the reader relies on; the platform's unless a test injects others.
struct FileService {
  platform::FileHandle (*open)(const std::u16string& name);
  bool (*read)(platform::FileHandle& file, void* buffer, std::uint32_t capacity,
               std::uint32_t* count);
  void (*close)(platform::FileHandle file);
};

const FileService& PlatformFileService();

// Reads every job until the job queue is empty, then posts the end chunk.
void RunReader(Pipeline& pipeline, BlockPool& pool, const FileService& files);

// Thread procedure over the global pipeline and pool.
int ReaderThread();
