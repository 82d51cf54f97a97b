// The read-block pool: one region carved into 2 MiB blocks, handed out lowest first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pipeline/pipeline.h"
#include "platform/memory.h"

inline constexpr std::uint64_t kBlockBytes = 2 * 1024 * 1024;
inline constexpr std::uint64_t kPoolRequestBytes = 32 * 1024 * 1024;
inline constexpr std::uint64_t kPoolMinimumBytes = 4 * 1024 * 1024;

// A file known at open to fit in one block is read into one of this many
// lowest blocks. Such a read touches a page or so of its block, but the
// region is backed by large pages where the system can, so a first touch
// costs the whole 2 MiB: the bound keeps a run of small files below the
// memory one lane needed, however many lanes take them. Twelve leave two
// lanes their batches of kChunkWakeCount with blocks to spare for reading;
// eight made the readers wait for blocks every few files.
inline constexpr std::uint64_t kSmallFileBlocks = 12;

struct Block {
  std::uint64_t index = 0;
  std::uint8_t* data = nullptr;
  std::uint64_t capacity = kBlockBytes;
};

// The region is given back when the pool goes.
struct BlockPool {
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  std::mutex mutex;
  // Signalled by a release only while a reader waits, and only once a
  // quarter of the blocks that reader may take (at least one) is free: it
  // then refills them in one go while the lanes still have the rest queued,
  // one wake for several blocks instead of one for each.
  std::condition_variable freed;
  // For each reader that waits, the blocks it may take: [0, bound). A wake
  // takes them all off; guarded by mutex.
  std::vector<std::uint64_t> waitBounds;
  std::uint64_t blockCount = 0;
  std::uint64_t freeCount = 0;
  std::vector<std::uint8_t> inUse;
  std::vector<Block> blocks;  // one descriptor per block, lent out with it
  std::uint8_t* base = nullptr;
  std::uint64_t regionBytes = 0;
  platform::RegionService* regions = nullptr;
};

// Asks for `requestBytes`, halving on refusal; below kPoolMinimumBytes the
// process ends with "Not enough memory." and status -1.
std::unique_ptr<BlockPool> CreateBlockPool(std::uint64_t requestBytes,
                                           platform::RegionService& regions = platform::SystemRegions());
// The lowest free block of the first `below` (all by default).
Block* AcquireBlock(BlockPool& pool, std::uint64_t below = UINT64_MAX);     // waits while none is free
Block* TryAcquireBlock(BlockPool& pool, std::uint64_t below = UINT64_MAX);  // null while none is free
void ReleaseBlock(BlockPool& pool, const Block* block);
void DestroyBlockPool(std::unique_ptr<BlockPool> pool);
