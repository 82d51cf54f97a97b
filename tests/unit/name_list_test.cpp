#include "intake/name_list.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/memory_input.h"

using test_support::Utf16Bytes;

namespace {

std::vector<std::u16string> QueuedNames(const std::string& bytes) {
  Pipeline pipeline;
  auto owned = test_support::MemoryInput(bytes);
  TextInput* input = owned.get();
  SkipByteOrderMark(input);
  QueueNameListLines(pipeline, input);
  std::vector<std::u16string> names;
  while (std::unique_ptr<Job> job{TakeJob(pipeline)}) {
    EXPECT_EQ(job->isCheck, 0);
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
       }) {
    EXPECT_EQ(QueuedNames(bytes), three);
  }
}

TEST(NameList, KeepsBlanksAndSkipsOnlyEmptyLines) {
  EXPECT_EQ(QueuedNames(Utf16Bytes(u"\r\n\n  \n x\t\n-\n\r\r\n\r\r\r\n")),
            (std::vector<std::u16string>{u"  ", u" x\t", u"-", u"\r"}));
}

TEST(NameList, CutsAtZeroAndAtThePieceLimit) {
  // A piece holds ListLineChars - 1 units: 262 on Windows, 4,096 on Linux.
  const std::u16string full(ListLineChars - 1, u'n');
  EXPECT_EQ(QueuedNames(Utf16Bytes(std::u16string(u"abc\0def\n\0xyz\nnext\n", 18))),
            (std::vector<std::u16string>{u"abc", u"next"}));
  // A full piece; the line break then comes as an empty piece.
  EXPECT_EQ(QueuedNames(Utf16Bytes(full + u"\n")), std::vector<std::u16string>{full});
  EXPECT_EQ(QueuedNames(Utf16Bytes(full + u"z\n")), (std::vector<std::u16string>{full, u"z"}));
}

}  // namespace
