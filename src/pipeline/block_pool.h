// The read-block pool: one region carved into 2 MiB blocks, handed out lowest first.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pipeline/schedule.h"
#include "platform/memory.h"

inline constexpr std::uint64_t kPoolRequestBytes = std::uint64_t{32} * 1024 * 1024;
inline constexpr std::uint64_t kPoolMinimumBytes = std::uint64_t{4} * 1024 * 1024;

struct Block {
  std::uint64_t index = 0;
  std::uint8_t* data = nullptr;
  std::uint64_t capacity = kBlockBytes;
  std::size_t lane = 0;  // whose reader holds it; set when it is handed out
};

// The region is given back when the pool goes.
struct BlockPool {
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  std::mutex mutex;
  // One for each lane's reader. Signalled by a release only while that
  // reader waits, and only once the schedule's rule says so (WakesReader).
  std::array<std::condition_variable, kMaxLanes> freed;
  // For each lane whose reader waits, the blocks it may take: [0, bound);
  // 0 while it does not wait. A wake sets it back to 0; guarded by mutex.
  std::array<std::uint64_t, kMaxLanes> waitBounds{};
  std::uint64_t blockCount = 0;
  std::uint64_t freeCount = 0;
  // The blocks each lane's reader holds (being read, queued or hashed), and
  // the most it may hold (BlockShare). Guarded by mutex.
  std::array<std::uint64_t, kMaxLanes> held{};
  std::uint64_t share = 0;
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
// Shares the blocks out between `lanes` lanes (BlockShare); one lane, as at
// creation, may hold them all. A lane over its new share takes no more until
// it is under it again.
void ShareBlocks(BlockPool& pool, std::size_t lanes);
// For the reader of `lane`, which must hold fewer than its share: the lowest
// free block among the first `below` (BlocksForRead).
struct BlockRequest {
  std::size_t lane = 0;
  std::uint64_t below = UINT64_MAX;
};
Block* AcquireBlock(BlockPool& pool, BlockRequest request = {});     // waits for one
Block* TryAcquireBlock(BlockPool& pool, BlockRequest request = {});  // null if none
void ReleaseBlock(BlockPool& pool, const Block* block);
void DestroyBlockPool(std::unique_ptr<BlockPool> pool);
