// A region service that grants regions up to a limit and records every request.
#pragma once

#include <cstdlib>
#include <vector>

#include "pipeline/block_pool.h"

namespace test_support {

inline std::uint64_t gRegionLimit = kPoolRequestBytes;
inline std::vector<std::uint64_t> gRegionRequests;

inline void* ReserveLimited(std::uint64_t bytes) {
  gRegionRequests.push_back(bytes);
  if (bytes > gRegionLimit) return nullptr;
  return std::aligned_alloc(4096, bytes);
}

inline void ReleaseLimited(void* base, std::uint64_t) { std::free(base); }

inline const RegionService kLimitedRegions{ReserveLimited, ReleaseLimited};

// A pool of `bytes` (two blocks for kPoolMinimumBytes).
inline std::unique_ptr<BlockPool> SmallPool(std::uint64_t bytes) {
  gRegionLimit = bytes;
  gRegionRequests.clear();
  return CreateBlockPool(bytes, kLimitedRegions);
}

}  // namespace test_support
