#include "pipeline/block_pool.h"

#include <algorithm>

#include "catalogue/messages.h"
#include "pipeline/job.h"  // kPollMillis

BlockPool::~BlockPool() {
  if (base != nullptr) regions->Release(base, regionBytes);
}

std::unique_ptr<BlockPool> CreateBlockPool(std::uint64_t requestBytes, platform::RegionService& regions) {
  std::uint64_t request = requestBytes;
  void* base = nullptr;
  for (;;) {
    if (request < kPoolMinimumBytes) FatalError(MessageId::NotEnoughMemory);
    platform::Result<void*> region = regions.Reserve(request);
    if (region) {
      base = *region;
      break;
    }
    request >>= 1;
  }
  auto pool = std::make_unique<BlockPool>();
  pool->regions = &regions;
  pool->base = static_cast<std::uint8_t*>(base);
  pool->regionBytes = request;
  pool->blockCount = request / kBlockBytes;
  pool->freeCount = pool->blockCount;
  pool->share = pool->blockCount;
  pool->inUse.assign(pool->blockCount, 0);
  for (std::uint64_t i = 0; i < pool->blockCount; ++i) {
    pool->blocks.push_back(Block{i, pool->base + i * kBlockBytes, kBlockBytes});
  }
  return pool;
}

void ShareBlocks(BlockPool& pool, std::size_t lanes) {
  std::lock_guard<std::mutex> hold(pool.mutex);
  pool.share = BlockShare(pool.blockCount, lanes);
}

namespace {

// Free blocks among the first `below`; the pool's lock is held.
std::uint64_t FreeBelow(const BlockPool& pool, std::uint64_t below) {
  if (below >= pool.blockCount) return pool.freeCount;
  return static_cast<std::uint64_t>(
      std::count(pool.inUse.begin(), pool.inUse.begin() + static_cast<std::ptrdiff_t>(below), 0));
}

// How many of the first `below` blocks the reader of `lane` could take now;
// the pool's lock is held.
std::uint64_t CanTake(const BlockPool& pool, std::uint64_t below, std::size_t lane) {
  const std::uint64_t held = pool.held[lane];
  return held >= pool.share ? 0 : std::min(FreeBelow(pool, below), pool.share - held);
}

// The lowest free block below `below`, handed out to `lane`; the pool's lock
// is held and one is free.
Block* HandOut(BlockPool& pool, std::uint64_t below, std::size_t lane) {
  std::uint64_t i = 0;
  while (i < below && pool.inUse[i] != 0) ++i;
  if (i == below) FatalError(MessageId::BufferAllocError);
  pool.inUse[i] = 1;
  --pool.freeCount;
  ++pool.held[lane];
  pool.blocks[i].lane = lane;
  return &pool.blocks[i];
}

}  // namespace

Block* AcquireBlock(BlockPool& pool, BlockRequest request) {
  std::unique_lock<std::mutex> hold(pool.mutex);
  const std::uint64_t below = std::min(request.below, pool.blockCount);
  while (CanTake(pool, below, request.lane) == 0) {
    // A release wakes the wait when the schedule's rule says so; at the
    // latest when every block this reader holds has come back, as its lane
    // gives them all back.
    pool.waitBounds[request.lane] = below;
    pool.freed[request.lane].wait_for(hold, std::chrono::milliseconds(kPollMillis));
    pool.waitBounds[request.lane] = 0;
  }
  return HandOut(pool, below, request.lane);
}

Block* TryAcquireBlock(BlockPool& pool, BlockRequest request) {
  std::lock_guard<std::mutex> hold(pool.mutex);
  const std::uint64_t below = std::min(request.below, pool.blockCount);
  return CanTake(pool, below, request.lane) == 0 ? nullptr : HandOut(pool, below, request.lane);
}

void ReleaseBlock(BlockPool& pool, const Block* block) {
  std::array<bool, kMaxLanes> wake{};
  {
    std::lock_guard<std::mutex> hold(pool.mutex);
    if (block->index >= pool.blockCount || pool.inUse[block->index] == 0) FatalError(MessageId::BufferFreeError);
    pool.inUse[block->index] = 0;
    ++pool.freeCount;
    --pool.held[pool.blocks[block->index].lane];
    // Only the readers so served are woken: a reader woken by its own lane
    // runs beside it rather than on another lane's core.
    for (std::size_t lane = 0; lane < kMaxLanes; ++lane) {
      const std::uint64_t bound = pool.waitBounds[lane];
      if (bound == 0) continue;
      wake[lane] = WakesReader(CanTake(pool, bound, lane), bound, pool.share);
      if (wake[lane]) pool.waitBounds[lane] = 0;
    }
  }
  for (std::size_t lane = 0; lane < kMaxLanes; ++lane) {
    if (wake[lane]) pool.freed[lane].notify_one();
  }
}

void DestroyBlockPool(std::unique_ptr<BlockPool> pool) { pool.reset(); }
