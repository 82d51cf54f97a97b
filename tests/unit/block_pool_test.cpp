#include "pipeline/block_pool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "support/fake_regions.h"
#include "support/profile.h"

using namespace test_support;

TEST(BlockPool, HalvesTheRequestUntilTheSystemGrantsIt) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  const struct {
    std::uint64_t granted;  // the largest region the system gives
    std::vector<std::uint64_t> requests;
    std::uint64_t blocks;
  } cases[] = {
      {32 * MiB, {32 * MiB}, 16},
      {32 * MiB - 1, {32 * MiB, 16 * MiB}, 8},
      {16 * MiB - 1, {32 * MiB, 16 * MiB, 8 * MiB}, 4},
      {8 * MiB - 1, {32 * MiB, 16 * MiB, 8 * MiB, 4 * MiB}, 2},
  };
  for (const auto& c : cases) {
    LimitedRegions regions;
    regions.limit = c.granted;
    std::unique_ptr<BlockPool> pool = CreateBlockPool(kPoolRequestBytes, regions);
    EXPECT_EQ(regions.requests, c.requests);
    EXPECT_EQ(pool->blockCount, c.blocks);
    EXPECT_EQ(pool->freeCount, c.blocks);
    EXPECT_EQ(pool->regionBytes, c.requests.back());
    DestroyBlockPool(std::move(pool));
  }
}

TEST(BlockPoolDeathTest, NoRegionOfFourMebibytesEndsTheProcess) {
  LimitedRegions regions;
  regions.limit = 4 * 1024 * 1024 - 1;
  EXPECT_EXIT(CreateBlockPool(kPoolRequestBytes, regions), testing::ExitedWithCode(255),
              "^Not enough memory.\n$");
  // Below the minimum nothing is asked of the system at all.
  EXPECT_EXIT(CreateBlockPool(2 * 1024 * 1024, regions), testing::ExitedWithCode(255),
              "^Not enough memory.\n$");
}

TEST(BlockPool, HandsOutTheLowestFreeBlockWithAlignedData) {
  LimitedRegions regions;
  std::unique_ptr<BlockPool> pool = SmallPool(8 * 1024 * 1024, regions);
  Block* b0 = AcquireBlock(*pool);
  Block* b1 = AcquireBlock(*pool);
  Block* b2 = AcquireBlock(*pool);
  EXPECT_EQ(b2->index, 2u);
  EXPECT_EQ(b2->data, pool->base + 2 * kBlockBytes);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b2->data) % 4096, 0u);
  ReleaseBlock(*pool, b1);
  Block* again = AcquireBlock(*pool);
  EXPECT_EQ(again->index, 1u);
  EXPECT_EQ(pool->freeCount, 1u);
  for (Block* b : {b0, again, b2}) ReleaseBlock(*pool, b);
  EXPECT_EQ(pool->freeCount, 4u);
  DestroyBlockPool(std::move(pool));
}

TEST(BlockPool, AcquireWaitsUntilABlockIsReleased) {
  LimitedRegions regions;
  std::unique_ptr<BlockPool> pool = SmallPool(kPoolMinimumBytes, regions);
  Block* b0 = AcquireBlock(*pool);
  Block* b1 = AcquireBlock(*pool);
  EXPECT_EQ(TryAcquireBlock(*pool), nullptr);
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    released = true;
    ReleaseBlock(*pool, b0);
  });
  Block* b = AcquireBlock(*pool);
  EXPECT_TRUE(released);
  EXPECT_EQ(b->index, 0u);
  releaser.join();
  ReleaseBlock(*pool, b);
  ReleaseBlock(*pool, b1);
  DestroyBlockPool(std::move(pool));
}

// A bounded request takes only the lowest blocks: it waits while those are
// out, though others are free, and a release above the bound does not end
// the wait.
TEST(BlockPool, ABoundedRequestKeepsToTheLowestBlocks) {
  LimitedRegions regions;
  std::unique_ptr<BlockPool> pool = SmallPool(8 * 1024 * 1024, regions);
  Block* b0 = AcquireBlock(*pool, {.below = 2});
  Block* b1 = AcquireBlock(*pool, {.below = 2});
  EXPECT_EQ(TryAcquireBlock(*pool, {.below = 2}), nullptr);
  Block* b2 = TryAcquireBlock(*pool);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->index, 2u);
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ReleaseBlock(*pool, b2);  // above the bound
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    released = true;
    ReleaseBlock(*pool, b1);
  });
  Block* b = AcquireBlock(*pool, {.below = 2});
  EXPECT_TRUE(released);
  EXPECT_EQ(b->index, 1u);
  releaser.join();
  ReleaseBlock(*pool, b);
  ReleaseBlock(*pool, b0);
  EXPECT_EQ(pool->freeCount, pool->blockCount);
  DestroyBlockPool(std::move(pool));
}

// A waiting reader is woken once a quarter of the blocks (at least one) is
// free, not at every release; read from the bound the reader leaves before it
// waits and the waker takes off.
TEST(BlockPool, AWaitingReaderIsWokenOnceAQuarterOfTheBlocksIsFree) {
  for (std::uint64_t bytes : {kPoolRequestBytes, kPoolMinimumBytes}) {
    LimitedRegions regions;
    std::unique_ptr<BlockPool> pool = SmallPool(bytes, regions);
    std::vector<Block*> out;
    while (Block* b = TryAcquireBlock(*pool)) out.push_back(b);
    const std::size_t wakeAt = std::max<std::size_t>(1, out.size() / 4);
    {
      std::lock_guard<std::mutex> hold(pool->mutex);
      pool->waitBounds[0] = pool->blockCount;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      ReleaseBlock(*pool, out[i]);
      std::lock_guard<std::mutex> hold(pool->mutex);
      EXPECT_EQ(pool->waitBounds[0] != 0, i + 1 < wakeAt) << bytes << " bytes, " << i + 1 << " released";
    }
    DestroyBlockPool(std::move(pool));
  }
}

// Lanes share the pool out evenly: a lane at its share gets no block while
// another still does, and its waiting reader is woken once its own lane has
// given back a quarter of that share, not by another lane's releases.
TEST(BlockPool, EachLaneHoldsNoMoreThanItsShare) {
  LimitedRegions regions;
  std::unique_ptr<BlockPool> pool = SmallPool(kPoolRequestBytes, regions);
  ShareBlocks(*pool, 2);
  std::vector<Block*> mine;
  while (Block* b = TryAcquireBlock(*pool, {.lane = 0})) mine.push_back(b);
  ASSERT_EQ(mine.size(), pool->blockCount / 2);
  Block* other = TryAcquireBlock(*pool, {.lane = 1});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->index, pool->blockCount / 2);
  {
    std::lock_guard<std::mutex> hold(pool->mutex);
    pool->waitBounds[0] = pool->blockCount;
  }
  auto waits = [&] {
    std::lock_guard<std::mutex> hold(pool->mutex);
    return pool->waitBounds[0] != 0;
  };
  ReleaseBlock(*pool, other);
  EXPECT_TRUE(waits()) << "woken by the other lane's release";
  ReleaseBlock(*pool, mine[0]);
  EXPECT_TRUE(waits()) << "woken before a quarter of its share came back";
  ReleaseBlock(*pool, mine[1]);
  EXPECT_FALSE(waits());
  for (std::size_t i = 2; i < mine.size(); ++i) ReleaseBlock(*pool, mine[i]);
  EXPECT_EQ(pool->freeCount, pool->blockCount);
  EXPECT_EQ(pool->held[0] + pool->held[1], 0u);
  DestroyBlockPool(std::move(pool));
}

TEST(BlockPoolDeathTest, BookkeepingErrorsEndTheProcess) {
  LimitedRegions regions;
  std::unique_ptr<BlockPool> pool = SmallPool(kPoolMinimumBytes, regions);
  Block* block = AcquireBlock(*pool);
  Block copy = *block;
  ReleaseBlock(*pool, block);
  EXPECT_EXIT(ReleaseBlock(*pool, &copy), testing::ExitedWithCode(255),
              "^" + Tool() + ": internal buffer free error.\n$");
  // A free count that disagrees with the flags.
  pool->inUse.assign(pool->blockCount, 1);
  EXPECT_EXIT(AcquireBlock(*pool), testing::ExitedWithCode(255),
              "^" + Tool() + ": internal buffer allocation error.\n$");
  pool->inUse.assign(pool->blockCount, 0);
  DestroyBlockPool(std::move(pool));
}

// Bytes mapped by this process now, from /proc/self/statm (in pages).
std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm != nullptr && std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  if (statm != nullptr) std::fclose(statm);
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Asks the platform for the smallest region under two address-space limits:
// 0 when the tighter is refused and the looser granted.
int ReserveUnderLimits() {
  constexpr std::uint64_t MiB = 1024 * 1024;
  auto limitTo = [](std::uint64_t bytes) {
    rlimit limit{};
    limit.rlim_cur = bytes;
    limit.rlim_max = RLIM_INFINITY;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
  };
  std::uint64_t now = AddressSpaceInUse();
  if (now == 0 || !limitTo(now + kPoolMinimumBytes + MiB / 4)) return 2;
  if (platform::ReserveRegion(kPoolMinimumBytes)) return 3;
  if (!limitTo(now + kPoolMinimumBytes + 3 * MiB)) return 2;
  platform::Result<void*> region = platform::ReserveRegion(kPoolMinimumBytes);
  if (!region) return 4;
  platform::ReleaseRegion(*region, kPoolMinimumBytes);
  return 0;
}

// The platform's region under an address-space limit: a region that fits
// but leaves no room for the rest of the run is refused, so that the pool
// halves its request or reports the lack of memory while it still can.
TEST(BlockPoolDeathTest, ARegionThatLeavesNoRoomForTheRunIsRefused) {
  EXPECT_EXIT(std::_Exit(ReserveUnderLimits()), testing::ExitedWithCode(0), "");
}
