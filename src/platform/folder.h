// Folders, for walking a tree: what a folder holds, what a path is, and which
// files the standard streams write to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// What separates a folder from the names below it in a walked name.
#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// A file's identity on its system: device and inode on Linux, volume serial
// and file index on Windows. Unknown when `known` is false.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;
  friend bool operator==(const FileId& a, const FileId& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
  }
};

enum class EntryKind {
  File,    // hashed: a regular file; on Windows any file that is no folder, device or name surrogate
  Folder,  // entered
  Other,   // passed over: a link, a FIFO, a socket, a device; on Windows a name-surrogate reparse point
};

struct FolderEntry {
  std::u16string name;  // as names are carried (Linux: DecodeNativeName of its bytes)
  // What orders it among its folder's entries, compared unit by unit as
  // numbers: on Linux its raw bytes, one unit each (0x00-0xFF); on Windows
  // its UTF-16 units.
  std::u16string order;
  EntryKind kind = EntryKind::Other;
  FileId id;  // where the listing gives it cheaply (Linux: the folder's device and the inode)
};

// The entries of the folder at `path`, without "." and "..", in no
// particular order; `self`, when given, gets the folder's own identity. An
// error (with its code, for the message) when it cannot be opened or read.
Result<std::vector<FolderEntry>> ListFolder(const std::u16string& path, FileId* self = nullptr);

// What a path named on the command line is, a link at its end followed:
// Folder, File (anything else that exists: a FIFO, a device, a file), or an
// error when it cannot be looked up (missing).
Result<EntryKind> KindOfPath(const std::u16string& path);

// The identities of the files that standard output and standard error write
// to, where they are files (unknown otherwise): a walk passes over them.
std::vector<FileId> StandardStreamFiles();

}  // namespace platform
