#include "intake/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

platform::FolderEntry Entry(std::u16string order, bool folder) {
  platform::FolderEntry entry;
  entry.order = std::move(order);
  entry.name = entry.order;
  entry.kind = folder ? platform::EntryKind::Folder : platform::EntryKind::File;
  return entry;
}

// Linux order keys: a name's bytes, one unit each.
std::u16string Bytes(const std::string& bytes) {
  std::u16string units;
  for (unsigned char b : bytes) units += static_cast<char16_t>(b);
  return units;
}

// A folder's entries sort as the whole names below it sort: a folder's name
// compared as if it ended in the separator. Linux compares the bytes (so
// "é" after every ASCII name, U+1F600 after U+FFFD, 0x80-0xFF by value);
// Windows compares UTF-16 units (so U+1F600, a surrogate pair, before U+FFFD).
TEST(TreeOrder, FolderByFolderAsWholeNamesSort) {
  struct Case {
    const char* what;
    char16_t separator;
    std::vector<std::pair<std::u16string, bool>> shuffled;  // order key, folder
    std::vector<std::u16string> expected;
  };
  const std::vector<Case> cases = {
      {"Linux: punctuation around the separator",
       u'/',
       {{u"ab", true}, {u"a.b", false}, {u"a", true}, {u"a-b", false}, {u"a!", false}, {u"B", false}, {u"a0", false}},
       {u"B", u"a!", u"a-b", u"a.b", u"a/", u"a0", u"ab/"}},
      {"Linux: bytes above 0x7F by value",
       u'/',
       {{Bytes("\xC3\xA9"), false},
        {Bytes("\xEF\xBF\xBD"), false},
        {Bytes("\xF0\x9F\x98\x80"), false},
        {Bytes("\x80"), false},
        {Bytes("\xFF"), false},
        {Bytes("z"), false}},
       {Bytes("z"), Bytes("\x80"), Bytes("\xC3\xA9"), Bytes("\xEF\xBF\xBD"), Bytes("\xF0\x9F\x98\x80"), Bytes("\xFF")}},
      {"Linux: a folder that prefixes a file",
       u'/',
       {{u"x", true}, {u"x.txt", false}, {u"x", false}},
       {u"x", u"x.txt", u"x/"}},
      {"Windows: units as numbers, backslash the separator",
       u'\\',
       {{u"a]", false}, {u"a", true}, {u"a[", false}, {u"\uFFFD", false}, {u"\U0001F600", false}, {u"\u00E9", false}},
       {u"a[", u"a\\", u"a]", u"\u00E9", u"\U0001F600", u"\uFFFD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<platform::FolderEntry> entries;
    for (const auto& [order, folder] : c.shuffled) entries.push_back(Entry(order, folder));
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return WalksBefore(a, b, c.separator); });
    std::vector<std::u16string> got;
    // A folder shown with its separator, to tell it from a file of its name.
    for (const platform::FolderEntry& entry : entries) {
      got.push_back(entry.order + (entry.kind == platform::EntryKind::Folder ? std::u16string(1, c.separator) : u""));
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
