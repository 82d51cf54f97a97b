// File reading by name. A directory is an open failure, as is any other error.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileHandle {
  std::intptr_t value = -1;
  bool IsValid() const { return value != -1; }
};

enum class FileCaching {
  Bypass,  // data files: read once, straight into aligned blocks
  Normal,  // text inputs: name lists and checksum files
};

FileHandle OpenForReading(const std::u16string& name, FileCaching caching);

// Reads until `capacity` bytes are in `buffer` or the file ends, so `*count`
// is short only at end of file. With FileCaching::Bypass, `buffer` and
// `capacity` must be page-aligned. Returns false on a read error.
bool ReadFully(FileHandle file, void* buffer, std::uint32_t capacity, std::uint32_t* count);

void CloseFile(FileHandle file);

// Standard input as a readable handle; never closed.
FileHandle StandardInput();

}  // namespace platform
