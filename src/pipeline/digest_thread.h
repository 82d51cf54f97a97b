// The digest thread: hashes each chunk, returns its block, posts each file's result.
#pragma once

#include <memory>

#include "pipeline/block_pool.h"
#include "pipeline/job_board.h"
#include "pipeline/polled_queue.h"
#include "platform/hash.h"

// One digest lane: hashes the files of its hash queue, chunk by chunk, until
// the end chunk; posts their results and tells the board of each.
void RunDigest(HashQueue& chunks, ResultQueue& results, JobBoard& board, std::size_t lane, BlockPool& pool,
               platform::HashService& hashes);

// A hash context of the run's algorithm; the run ends when the system gives none.
std::unique_ptr<platform::HashContext> AcquireHashContext(platform::HashService& hashes);

// The file being hashed: its job, from its first chunk, and its hash object,
// made at its first data.
struct FileHash {
  std::unique_ptr<Job> job;
  std::unique_ptr<platform::HashObject> object;
};

// One message about the file, not the end chunk: a data chunk goes into the
// hash object and its block back to the pool; after the file's last chunk or
// its read failure, the file's result is posted with its job. True when the
// file is done. The reader uses it too, for the small files it hashes itself.
bool HashChunk(ResultQueue& results, BlockPool& pool, platform::HashContext& context, FileHash& file,
               ChunkMessage& chunk);
