// The digest thread: hashes each chunk, returns its block, posts each file's result.
#pragma once

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/hash.h"

// One digest lane: handles the chunks of its hash queue until the end chunk,
// then posts an end result.
void RunDigest(Pipeline& pipeline, std::size_t lane, BlockPool& pool, platform::HashService& hashes);
