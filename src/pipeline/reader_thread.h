// The reader thread: opens each queued file and reads it in 2 MiB blocks.
#pragma once

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/file.h"

// Reads every job until the job queue is empty, one file per lane at a time,
// then posts the end chunk to every lane.
void RunReader(Pipeline& pipeline, BlockPool& pool, platform::FileService& files);
