// A region service that grants regions up to a limit and records every request.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "pipeline/block_pool.h"
#include "platform/memory.h"

namespace test_support {

struct LimitedRegions final : platform::RegionService {
  std::uint64_t limit = kPoolRequestBytes;  // the largest region granted
  std::vector<std::uint64_t> requests;

  platform::Result<void*> Reserve(std::uint64_t bytes) override {
    requests.push_back(bytes);
    constexpr platform::SystemError kNoMemory{12, platform::ErrorKind::Other};  // ENOMEM
    if (bytes > limit) return kNoMemory;
    void* base = std::aligned_alloc(4096, bytes);
    if (base == nullptr) return kNoMemory;
    return base;
  }
  void Release(void* base, std::uint64_t) override { std::free(base); }
};

// A pool of exactly `bytes` (two blocks for kPoolMinimumBytes) from `regions`,
// which must outlive it.
inline std::unique_ptr<BlockPool> SmallPool(std::uint64_t bytes, LimitedRegions& regions) {
  regions.limit = bytes;
  return CreateBlockPool(bytes, regions);
}

}  // namespace test_support
