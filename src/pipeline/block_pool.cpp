#include "pipeline/block_pool.h"

#include "app/messages.h"
#include "platform/memory.h"

BlockPool* gBlockPool = nullptr;

const RegionService& PlatformRegionService() {
  static const RegionService service{platform::ReserveRegion, platform::ReleaseRegion};
  return service;
}

BlockPool* CreateBlockPool(std::uint64_t requestBytes, const RegionService& regions) {
  std::uint64_t request = requestBytes;
  void* base = nullptr;
  for (;;) {
    if (request < kPoolMinimumBytes) FatalError(MessageId::NotEnoughMemory);
    base = regions.reserve(request);
    if (base != nullptr) break;
    request >>= 1;
  }
  auto* pool = new BlockPool;
  pool->regions = &regions;
  pool->base = static_cast<std::uint8_t*>(base);
  pool->regionBytes = request;
  pool->blockCount = request / kBlockBytes;
  pool->freeCount = pool->blockCount;
  pool->inUse.assign(pool->blockCount, 0);
  return pool;
}

Block* AcquireBlock(BlockPool& pool) {
  for (;;) {
    Block* block = nullptr;
    {
      std::lock_guard<std::mutex> hold(pool.mutex);
      if (pool.freeCount != 0) {
        std::uint64_t i = 0;
        while (i < pool.blockCount && pool.inUse[i] != 0) ++i;
        if (i == pool.blockCount) FatalError(MessageId::BufferAllocError);
        pool.inUse[i] = 1;
        --pool.freeCount;
        block = new Block{i, pool.base + i * kBlockBytes, kBlockBytes};
      }
    }
    if (block != nullptr) return block;
    WaitEvent(pool.freedEvent, kPollMillis);
  }
}

void ReleaseBlock(BlockPool& pool, Block* block) {
  {
    std::lock_guard<std::mutex> hold(pool.mutex);
    if (block->index >= pool.blockCount || pool.inUse[block->index] == 0) {
      FatalError(MessageId::BufferFreeError);
    }
    pool.inUse[block->index] = 0;
    ++pool.freeCount;
  }
  delete block;
  SetEvent(pool.freedEvent);
}

void DestroyBlockPool(BlockPool* pool) {
  pool->regions->release(pool->base, pool->regionBytes);
  delete pool;
}
