#include "pipeline/block_pool.h"

#include <algorithm>

#include "catalogue/messages.h"

BlockPool::~BlockPool() {
  if (base != nullptr) regions->Release(base, regionBytes);
}

std::unique_ptr<BlockPool> CreateBlockPool(std::uint64_t requestBytes, platform::RegionService& regions) {
  std::uint64_t request = requestBytes;
  void* base = nullptr;
  for (;;) {
    if (request < kPoolMinimumBytes) FatalError(MessageId::NotEnoughMemory);
    base = regions.Reserve(request);
    if (base != nullptr) break;
    request >>= 1;
  }
  auto pool = std::make_unique<BlockPool>();
  pool->regions = &regions;
  pool->base = static_cast<std::uint8_t*>(base);
  pool->regionBytes = request;
  pool->blockCount = request / kBlockBytes;
  pool->freeCount = pool->blockCount;
  pool->inUse.assign(pool->blockCount, 0);
  for (std::uint64_t i = 0; i < pool->blockCount; ++i) {
    pool->blocks.push_back(Block{i, pool->base + i * kBlockBytes, kBlockBytes});
  }
  return pool;
}

namespace {

// Free blocks among the first `below`; the pool's lock is held.
std::uint64_t FreeBelow(const BlockPool& pool, std::uint64_t below) {
  if (below >= pool.blockCount) return pool.freeCount;
  return static_cast<std::uint64_t>(std::count(pool.inUse.begin(), pool.inUse.begin() + below, 0));
}

// The lowest free block below `below`, handed out; the pool's lock is held
// and one is free.
Block* HandOut(BlockPool& pool, std::uint64_t below) {
  std::uint64_t i = 0;
  while (i < below && pool.inUse[i] != 0) ++i;
  if (i == below) FatalError(MessageId::BufferAllocError);
  pool.inUse[i] = 1;
  --pool.freeCount;
  return &pool.blocks[i];
}

}  // namespace

Block* AcquireBlock(BlockPool& pool, std::uint64_t below) {
  std::unique_lock<std::mutex> hold(pool.mutex);
  below = std::min(below, pool.blockCount);
  while (FreeBelow(pool, below) == 0) {
    // Releases wake the wait once enough blocks are free (ReleaseBlock); the
    // time-out bounds every other case.
    pool.waitBounds.push_back(below);
    pool.freed.wait_for(hold, std::chrono::milliseconds(kPollMillis));
    // A wake took every bound off; a time-out left this one.
    auto mine = std::find(pool.waitBounds.begin(), pool.waitBounds.end(), below);
    if (mine != pool.waitBounds.end()) pool.waitBounds.erase(mine);
  }
  return HandOut(pool, below);
}

Block* TryAcquireBlock(BlockPool& pool, std::uint64_t below) {
  std::lock_guard<std::mutex> hold(pool.mutex);
  below = std::min(below, pool.blockCount);
  return FreeBelow(pool, below) == 0 ? nullptr : HandOut(pool, below);
}

void ReleaseBlock(BlockPool& pool, const Block* block) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(pool.mutex);
    if (block->index >= pool.blockCount || pool.inUse[block->index] == 0) {
      FatalError(MessageId::BufferFreeError);
    }
    pool.inUse[block->index] = 0;
    ++pool.freeCount;
    // Every block a reader may take was out when it began to wait, so its
    // count is reached however the releases come.
    for (std::uint64_t bound : pool.waitBounds) {
      wake = wake || (block->index < bound && FreeBelow(pool, bound) >= std::max<std::uint64_t>(1, bound / 4));
    }
    if (wake) pool.waitBounds.clear();
  }
  if (wake) pool.freed.notify_all();
}

void DestroyBlockPool(std::unique_ptr<BlockPool> pool) { pool.reset(); }
