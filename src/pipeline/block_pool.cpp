#include "pipeline/block_pool.h"

#include "catalogue/messages.h"
#include "platform/memory.h"

BlockPool* gBlockPool = nullptr;

const RegionService& PlatformRegionService() {
  static const RegionService service{platform::ReserveRegion, platform::ReleaseRegion};
  return service;
}

BlockPool::~BlockPool() {
  if (base != nullptr) regions->release(base, regionBytes);
}

std::unique_ptr<BlockPool> CreateBlockPool(std::uint64_t requestBytes, const RegionService& regions) {
  std::uint64_t request = requestBytes;
  void* base = nullptr;
  for (;;) {
    if (request < kPoolMinimumBytes) FatalError(MessageId::NotEnoughMemory);
    base = regions.reserve(request);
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
        block = &pool.blocks[i];
      }
    }
    if (block != nullptr) return block;
    AwaitEvent(pool.freedEvent, kPollMillis);
  }
}

void ReleaseBlock(BlockPool& pool, const Block* block) {
  {
    std::lock_guard<std::mutex> hold(pool.mutex);
    if (block->index >= pool.blockCount || pool.inUse[block->index] == 0) {
      FatalError(MessageId::BufferFreeError);
    }
    pool.inUse[block->index] = 0;
    ++pool.freeCount;
  }
  SignalEvent(pool.freedEvent);
}

void DestroyBlockPool(std::unique_ptr<BlockPool> pool) { pool.reset(); }
