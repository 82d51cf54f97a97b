#include "text/progress.h"

#include <gtest/gtest.h>

#include <string>

// The line names the file the output waits for: by its place in the run while
// it is among the last opened, by its reader while that reads it for long.
TEST(ProgressNames, FollowTheFileTheOutputWaitsFor) {
  gProgressCounts = true;  // as StartProgress sets it on a terminal
  CountOpened(0, 0, u"a", 1, true);
  CountOpened(0, 1, u"b", 1, true);  // lane 0 went on: "a" is being hashed
  CountOpened(1, 2, u"big", 1, true);
  CountWrittenOut(0);
  EXPECT_EQ(WaitedName(), u"a");  // not lane 0's last
  CountWrittenOut(1);
  EXPECT_EQ(WaitedName(), u"b");
  for (std::uint64_t i = 3; i < 1000; ++i) {
    CountOpened(0, i, u"small" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)), 1, true);
  }
  CountWrittenOut(2);
  EXPECT_EQ(WaitedName(), u"big");  // 997 files later, still its reader's
  CountWrittenOut(998);
  EXPECT_EQ(WaitedName(), u"small8");
  CountWrittenOut(1000);
  EXPECT_EQ(WaitedName(), u"");  // not opened yet
  gProgressCounts = false;
}
