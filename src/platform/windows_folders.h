// What the Windows folder service makes of a listed entry, apart from the
// Win32 calls: win32/folder.cpp hands in what they gave, and unit tests on
// any platform tables of it. A failed open's error: windows_errors.h.
#pragma once

#include <cstdint>

#include "platform/folder.h"

namespace platform {

// The attribute bits the kind is read from, as winnt.h numbers them.
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeDevice = 0x40;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// Reparse tags. A name surrogate (a symbolic link, a junction, a mount
// point, a WSL link) stands for another file or folder.
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
// Unix sockets, and the FIFOs and devices that WSL keeps on NTFS: no files to read.
inline constexpr std::uint32_t kReparseTagUnixSocket = 0x80000023;
inline constexpr std::uint32_t kReparseTagWslFifo = 0x80000024;
inline constexpr std::uint32_t kReparseTagWslCharDevice = 0x80000025;
inline constexpr std::uint32_t kReparseTagWslBlockDevice = 0x80000026;

// What a walk does with an entry of these attributes; `reparseTag` counts
// only for a reparse point. Links are neither entered nor read, so a walk
// never leaves its tree or goes round in a loop. Any other reparse point
// (a cloud placeholder, a deduplicated file) reads as its file or folder.
// A reparse point without a tag (0, a reserved value no reparse point
// has) is taken for a link: Wine marks links to folders that way.
inline EntryKind KindOfEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  if ((attributes & kAttributeDevice) != 0) return EntryKind::Other;
  if ((attributes & kAttributeReparsePoint) != 0) {
    if (reparseTag == 0 || (reparseTag & kReparseTagNameSurrogate) != 0) return EntryKind::Other;
    if (reparseTag == kReparseTagUnixSocket || reparseTag == kReparseTagWslFifo ||
        reparseTag == kReparseTagWslCharDevice || reparseTag == kReparseTagWslBlockDevice) {
      return EntryKind::Other;
    }
  }
  return (attributes & kAttributeDirectory) != 0 ? EntryKind::Folder : EntryKind::File;
}

// An identity from a volume serial number and a file index; unknown where
// the file system has no index to give (0, or all ones), so that two such
// files are never taken for one.
inline FileId FileIdOf(std::uint64_t volume, std::uint64_t index) {
  return {volume, index, index != 0 && index != ~std::uint64_t{0}};
}

}  // namespace platform
