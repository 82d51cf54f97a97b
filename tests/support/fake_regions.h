// A region service that grants regions up to a limit and records every request.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipeline/block_pool.h"
#include "platform/memory.h"

namespace test_support {

struct LimitedRegions final : platform::RegionService {
  std::uint64_t limit = kPoolRequestBytes;  // the largest region granted
  std::vector<std::uint64_t> requests;
  // Regions are granted zeroed; at each release, the number of blocks up to
  // the highest whose first byte was written nonzero: what the pool used.
  std::uint64_t blocksWritten = 0;

  platform::Result<void*> Reserve(std::uint64_t bytes) override {
    requests.push_back(bytes);
    constexpr platform::SystemError kNoMemory{12, platform::ErrorKind::Other};  // ENOMEM
    if (bytes > limit) return kNoMemory;
    void* base = std::aligned_alloc(4096, bytes);
    if (base == nullptr) return kNoMemory;
    std::memset(base, 0, bytes);
    return base;
  }
  void Release(void* base, std::uint64_t bytes) override {
    const auto* data = static_cast<const unsigned char*>(base);
    blocksWritten = 0;
    for (std::uint64_t i = 0; i < bytes / kBlockBytes; ++i) {
      if (data[i * kBlockBytes] != 0) blocksWritten = i + 1;
    }
    std::free(base);
  }
};

// A pool of exactly `bytes` (two blocks for kPoolMinimumBytes) from `regions`,
// which must outlive it.
inline std::unique_ptr<BlockPool> SmallPool(std::uint64_t bytes, LimitedRegions& regions) {
  regions.limit = bytes;
  return CreateBlockPool(bytes, regions);
}

}  // namespace test_support
