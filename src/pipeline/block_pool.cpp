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
  pool->share = pool->blockCount;
  pool->inUse.assign(pool->blockCount, 0);
  for (std::uint64_t i = 0; i < pool->blockCount; ++i) {
    pool->blocks.push_back(Block{i, pool->base + i * kBlockBytes, kBlockBytes});
  }
  return pool;
}

void ShareBlocks(BlockPool& pool, std::size_t lanes) {
  std::lock_guard<std::mutex> hold(pool.mutex);
  pool.share = std::max<std::uint64_t>(2, pool.blockCount / std::max<std::size_t>(1, lanes));
}

namespace {

// Free blocks among the first `below`; the pool's lock is held.
std::uint64_t FreeBelow(const BlockPool& pool, std::uint64_t below) {
  if (below >= pool.blockCount) return pool.freeCount;
  return static_cast<std::uint64_t>(std::count(pool.inUse.begin(), pool.inUse.begin() + below, 0));
}

// How many blocks the waiter could take now; the pool's lock is held.
std::uint64_t CanTake(const BlockPool& pool, const BlockWaiter& waiter) {
  const std::uint64_t held = pool.held[waiter.lane];
  return held >= pool.share ? 0 : std::min(FreeBelow(pool, waiter.below), pool.share - held);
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

Block* AcquireBlock(BlockPool& pool, std::uint64_t below, std::size_t lane) {
  std::unique_lock<std::mutex> hold(pool.mutex);
  const BlockWaiter me{std::min(below, pool.blockCount), lane};
  while (CanTake(pool, me) == 0) {
    // Releases wake the wait once enough blocks are free (ReleaseBlock); the
    // time-out bounds every other case.
    pool.waiters.push_back(me);
    pool.freed[lane].wait_for(hold, std::chrono::milliseconds(kPollMillis));
    // A wake took this waiter off; a time-out left it.
    auto mine = std::find(pool.waiters.begin(), pool.waiters.end(), me);
    if (mine != pool.waiters.end()) pool.waiters.erase(mine);
  }
  return HandOut(pool, me.below, lane);
}

Block* TryAcquireBlock(BlockPool& pool, std::uint64_t below, std::size_t lane) {
  std::lock_guard<std::mutex> hold(pool.mutex);
  const BlockWaiter me{std::min(below, pool.blockCount), lane};
  return CanTake(pool, me) == 0 ? nullptr : HandOut(pool, me.below, lane);
}

void ReleaseBlock(BlockPool& pool, const Block* block) {
  std::array<bool, kMaxLanes> wake{};
  {
    std::lock_guard<std::mutex> hold(pool.mutex);
    if (block->index >= pool.blockCount || pool.inUse[block->index] == 0 ||
        pool.blocks[block->index].lane != block->lane || pool.held[block->lane] == 0) {
      FatalError(MessageId::BufferFreeError);
    }
    pool.inUse[block->index] = 0;
    ++pool.freeCount;
    --pool.held[block->lane];
    // A waiter is woken once it can take a quarter of what it may hold. Its
    // lane gives back every block it holds, as the others do theirs; where
    // the others' shares keep that count from being reached, the time-out
    // ends the wait. Only the readers so served are woken: a reader woken by
    // its own lane runs beside it rather than on another lane's core.
    std::erase_if(pool.waiters, [&](const BlockWaiter& waiter) {
      const std::uint64_t quarter = std::max<std::uint64_t>(1, std::min(waiter.below, pool.share) / 4);
      return wake[waiter.lane] = CanTake(pool, waiter) >= quarter;
    });
  }
  for (std::size_t lane = 0; lane < kMaxLanes; ++lane) {
    if (wake[lane]) pool.freed[lane].notify_one();
  }
}

void DestroyBlockPool(std::unique_ptr<BlockPool> pool) { pool.reset(); }
