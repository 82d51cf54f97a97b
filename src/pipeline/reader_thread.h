// The reader threads: open the queued files and read them in 2 MiB blocks.
#pragma once

#include "pipeline/block_pool.h"
#include "pipeline/job_board.h"
#include "pipeline/lane_parts.h"
#include "platform/file.h"
#include "platform/hash.h"

// Reads jobs for digest lane `lane` until the job queue is empty, one file at
// a time, then posts the end chunk to that lane. Each lane has a reader of its
// own, so that several files are read at once as well as hashed. A small file
// read whole while the lane has nothing to hash is hashed by the reader, with
// a context of its own from `hashes`. The lane's digest thread is started
// through `starter` when the reader first hands a file on.
void RunReader(const LaneParts& parts, LaneStarter& starter, std::size_t lane, BlockPool& pool,
               platform::FileService& files, platform::HashService& hashes);
