// The reader thread: opens each queued file and reads it in 2 MiB blocks.
#pragma once

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/file.h"

// Reads every job until the job queue is empty, then posts the end chunk.
void RunReader(Pipeline& pipeline, BlockPool& pool, platform::FileService& files);
