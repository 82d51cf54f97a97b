#include "text/progress.h"

#include <gtest/gtest.h>

#include <string>

// The line names the file the output waits for: by its place in the run while
// it is among the last opened, by its reader while that reads it for long.
TEST(ProgressNames, FollowTheFileTheOutputWaitsFor) {
  ProgressCounts counts;
  counts.counting = true;  // as StartProgress sets it on a terminal
  counts.Opened(0, 0, u"a", 1, true);
  counts.Opened(0, 1, u"b", 1, true);  // lane 0 went on: "a" is being hashed
  counts.Opened(1, 2, u"big", 1, true);
  EXPECT_EQ(WaitedName(0), u"a");  // not lane 0's last
  EXPECT_EQ(WaitedName(1), u"b");
  for (std::uint64_t i = 3; i < 1000; ++i) {
    counts.Opened(0, i, u"small" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)), 1, true);
  }
  EXPECT_EQ(WaitedName(2), u"big");  // 997 files later, still its reader's
  EXPECT_EQ(WaitedName(998), u"small8");
  EXPECT_EQ(WaitedName(1000), u"");  // not opened yet
  EXPECT_EQ(counts.opened, 1000u);
  EXPECT_EQ(counts.bytesOpened, 1000u);
}
