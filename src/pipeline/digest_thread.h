// The digest thread: hashes each chunk, returns its block, posts each file's result.
#pragma once

#include <cstdint>

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/hash.h"

// The six hash-service operations; the platform's unless a test injects others.
struct HashService {
  bool (*acquireContext)(platform::HashAlgorithm algorithm, platform::HashProvider** provider);
  bool (*createHash)(platform::HashProvider* provider, platform::HashAlgorithm algorithm,
                     platform::HashObject** object);
  bool (*hashData)(platform::HashObject* object, const std::uint8_t* data, std::uint32_t length);
  bool (*getHashParam)(platform::HashObject* object, std::uint8_t* digest, std::uint32_t* length);
  void (*destroyHash)(platform::HashObject* object);
  void (*releaseContext)(platform::HashProvider* provider);
};

const HashService& PlatformHashService();

// Handles chunks until the end chunk, then posts the end result.
void RunDigest(Pipeline& pipeline, BlockPool& pool, const HashService& hashes);

// Thread procedure over the global pipeline and pool.
int DigestThread();
