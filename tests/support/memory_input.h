// Text inputs over bytes held in memory, read in pieces of a chosen size.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/text_input.h"

namespace test_support {

struct MemorySource {
  std::string bytes;
  std::size_t position = 0;
};

inline std::vector<MemorySource>& Sources() {
  static std::vector<MemorySource> sources;
  return sources;
}

inline bool ReadMemory(platform::FileHandle& file, void* buffer, std::uint32_t capacity,
                       std::uint32_t* count) {
  MemorySource& source = Sources()[static_cast<std::size_t>(file.native)];
  std::size_t n = std::min<std::size_t>(capacity, source.bytes.size() - source.position);
  std::memcpy(buffer, source.bytes.data() + source.position, n);
  source.position += n;
  *count = static_cast<std::uint32_t>(n);
  return true;
}

// A TextInput over `bytes`, each read of the source returning at most `readSize` bytes.
inline std::unique_ptr<TextInput> MemoryInput(const std::string& bytes,
                                              std::size_t readSize = kTextReadBytes) {
  Sources().push_back({bytes, 0});
  platform::FileHandle file{static_cast<std::intptr_t>(Sources().size() - 1)};
  return OpenTextInputFrom(file, ReadMemory, readSize);
}

}  // namespace test_support
