// What a Windows listing's attributes and reparse tag make of an entry, and
// when a file index is an identity.
#include "platform/windows_folders.h"

#include <gtest/gtest.h>

using platform::EntryKind;
using platform::FileIdOf;
using platform::KindOfEntry;

namespace {

TEST(WindowsFolders, KindFromAttributesAndReparseTag) {
  const struct {
    std::uint32_t attributes, tag;
    EntryKind kind;
    const char* what;
  } cases[] = {
      {0x20, 0, EntryKind::File, "archive file"},
      {0x27, 0, EntryKind::File, "read-only hidden system file"},
      {0x10, 0, EntryKind::Folder, "folder"},
      {0x16, 0, EntryKind::Folder, "hidden system folder"},
      {0x40, 0, EntryKind::Other, "device"},
      {0x50, 0, EntryKind::Other, "device with the folder bit"},
      // Without the reparse bit, EaSize is the length of the extended attributes, no tag.
      {0x20, 0xA000000C, EntryKind::File, "file with extended attributes"},
      // Name surrogates: neither entered nor read.
      {0x420, 0xA000000C, EntryKind::Other, "symbolic link to a file"},
      {0x410, 0xA000000C, EntryKind::Other, "symbolic link to a folder"},
      {0x410, 0xA0000003, EntryKind::Other, "junction or mount point"},
      {0x420, 0xA000001D, EntryKind::Other, "WSL symbolic link"},
      {0x410, 0, EntryKind::Other, "link to a folder under Wine, no tag"},
      {0x420, 0, EntryKind::Other, "reparse point without a tag"},
      // Sockets and WSL's special files: nothing to read.
      {0x420, 0x80000023, EntryKind::Other, "Unix socket"},
      {0x420, 0x80000024, EntryKind::Other, "WSL FIFO"},
      {0x420, 0x80000025, EntryKind::Other, "WSL character device"},
      {0x420, 0x80000026, EntryKind::Other, "WSL block device"},
      // Other reparse points are their files and folders.
      {0x420, 0x9000001A, EntryKind::File, "cloud placeholder file"},
      {0x400420, 0x9000601A, EntryKind::File, "cloud file not on disk (recall on data access)"},
      {0x410, 0x9000001A, EntryKind::Folder, "cloud folder"},
      {0x420, 0x80000013, EntryKind::File, "deduplicated file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOfEntry(c.attributes, c.tag), c.kind) << c.what;
  }
}

// A file system without file indexes gives 0 (or all ones) for every file: such
// files must never match one another, nor standard output.
TEST(WindowsFolders, FileIndexZeroOrAllOnesIsNoIdentity) {
  EXPECT_TRUE(FileIdOf(7, 1).known);
  EXPECT_TRUE(FileIdOf(0, 0x1234567890).known);
  EXPECT_FALSE(FileIdOf(7, 0).known);
  EXPECT_FALSE(FileIdOf(7, ~std::uint64_t{0}).known);
  EXPECT_FALSE(FileIdOf(7, 0) == FileIdOf(7, 0));
  EXPECT_EQ(FileIdOf(7, 5), FileIdOf(7, 5));
  EXPECT_FALSE(FileIdOf(7, 5) == FileIdOf(8, 5));
}

}  // namespace
