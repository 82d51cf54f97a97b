#include "text/text_output.h"

#include <gtest/gtest.h>

#include <climits>

TEST(FormatText, InsertsArgumentsAsTheyAre) {
  EXPECT_EQ(FormatText(u"%s *%s\n", {u"00ff", u"%s%d%%.txt"}), u"00ff *%s%d%%.txt\n");
  EXPECT_EQ(FormatText(u"%d of %d", {std::int32_t{0}, std::int32_t{-12}}), u"0 of -12");
  EXPECT_EQ(FormatText(u"%d", {std::int32_t{INT_MIN}}), u"-2147483648");
  EXPECT_EQ(FormatText(u"100%% %s", {u""}), u"100% ");
  EXPECT_EQ(FormatText(u"\uFEFF", {}), u"\uFEFF");
}
