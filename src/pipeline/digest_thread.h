// The digest thread: hashes each chunk, returns its block, posts each file's result.
#pragma once

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/hash.h"

// Handles chunks until the end chunk, then posts the end result.
void RunDigest(Pipeline& pipeline, BlockPool& pool, platform::HashService& hashes);
