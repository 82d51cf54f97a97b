#include "intake/name_list.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/memory_input.h"

using test_support::Utf16Bytes;

namespace {

// The names queued from `bytes`; `rejected` tells whether a line was too long.
std::vector<std::u16string> QueuedNames(const std::string& bytes, bool* rejected = nullptr,
                                        std::size_t readSize = kTextReadBytes) {
  Pipeline pipeline;
  auto owned = test_support::MemoryInput(bytes, readSize);
  TextInput* input = owned.get();
  SkipByteOrderMark(input);
  testing::internal::CaptureStderr();
  QueuedLines queued = QueueNameListLines(pipeline, input, u"L");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.empty(), !queued.rejected) << err;
  if (rejected != nullptr) *rejected = queued.rejected;
  std::vector<std::u16string> names;
  while (std::unique_ptr<Job> job{pipeline.board.Take()}) {
    EXPECT_FALSE(job->isCheck);
    names.push_back(job->name);
  }
  return names;
}

TEST(NameList, LineEndsAndMarkDoNotChangeTheNames) {
  std::vector<std::u16string> three{u"a b", u"c", u"d.txt"};
  for (const std::string& bytes : {
           "\xFF\xFE" + Utf16Bytes(u"a b\r\nc\r\nd.txt\r\n"),
           Utf16Bytes(u"a b\nc\nd.txt\n"),
           Utf16Bytes(u"a b\nc\nd.txt"),
           // Joined from marked files: the second file's mark opens a line.
           "\xFF\xFE" + Utf16Bytes(u"a b\r\nc\r\n") + "\xFF\xFE" + Utf16Bytes(u"d.txt\r\n"),
           std::string("\xEF\xBB\xBF" "a b\nc\n" "\xEF\xBB\xBF" "d.txt\n"),
           // A lone UTF-16 mark joined before UTF-8 lines.
           std::string("a b\nc\n" "\xFF\xFE" "d.txt\n"),
       }) {
    EXPECT_EQ(QueuedNames(bytes), three);
  }
}

TEST(NameList, KeepsBlanksAndSkipsOnlyEmptyLines) {
  // Up to two carriage returns go with the line feed: "\r\r\n" is an empty line and is skipped,
  // "\r\r\r\n" leaves the name "\r".
  EXPECT_EQ(QueuedNames(Utf16Bytes(u"\r\n\n  \n x\t\n-\n\r\r\n\r\r\r\n")),
            (std::vector<std::u16string>{u"  ", u" x\t", u"-", u"\r"}));
}

TEST(NameList, CutsAtZeroAndRejectsNamesPastTheLimitWhole) {
  // The longest name: NameLimitChars, 262 on Windows, 4,096 on Linux.
  const std::u16string full(NameLimitChars, u'n');
  // The length 18 is needed because the literal holds zeros. The second line starts with one, so
  // nothing is left of it and it queues no name.
  EXPECT_EQ(QueuedNames(Utf16Bytes(std::u16string(u"abc\0def\n\0xyz\nnext\n", 18))),
            (std::vector<std::u16string>{u"abc", u"next"}));
  const std::string utf8Full(NameLimitChars, 'n');
  // Reads of 7 bytes split long lines, and an odd size can also split a UTF-16 unit.
  for (std::size_t readSize : {std::size_t{7}, kTextReadBytes}) {
    // Starts true so that the first EXPECT_FALSE shows the helper really stored a result.
    bool rejected = true;
    // At the limit, with or without its break, in either encoding: the name whole.
    EXPECT_EQ(QueuedNames(Utf16Bytes(full + u"\r\nnext\n"), &rejected, readSize),
              (std::vector<std::u16string>{full, u"next"}));
    EXPECT_FALSE(rejected);
    EXPECT_EQ(QueuedNames(utf8Full + "\nnext", &rejected, readSize), (std::vector<std::u16string>{full, u"next"}));
    EXPECT_FALSE(rejected);
    // One past it, and far past it: reported, never a piece of it; the next line reads normally.
    for (const std::u16string& tooLong : {full + u"z", full + std::u16string(100000, u'y')}) {
      EXPECT_EQ(QueuedNames(Utf16Bytes(tooLong + u"\nnext\n"), &rejected, readSize),
                std::vector<std::u16string>{u"next"});
      EXPECT_TRUE(rejected);
      EXPECT_EQ(QueuedNames(std::string(tooLong.begin(), tooLong.end()) + "\r\nnext", &rejected, readSize),
                std::vector<std::u16string>{u"next"});
      EXPECT_TRUE(rejected);
    }
    // A last line without a break is held to the limit too.
    EXPECT_EQ(QueuedNames(Utf16Bytes(full + u"z"), &rejected, readSize), std::vector<std::u16string>{});
    EXPECT_TRUE(rejected);
  }
}

}  // namespace
