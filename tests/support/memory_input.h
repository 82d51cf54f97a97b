// Text inputs over bytes held in memory, read in pieces of a chosen size.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "text/text_input.h"

namespace test_support {

// Bytes in memory, read in pieces; read `failingRead` (0 = first; -1: none) fails.
struct MemorySource final : platform::ByteSource {
  std::string bytes;
  std::size_t position = 0;
  int reads = 0;
  int failingRead = -1;

  platform::ReadResult Read(platform::FileHandle&, void* buffer, std::uint32_t capacity) override {
    if (reads++ == failingRead) return {0, platform::SystemError{5, platform::ErrorKind::ReadFailed}};  // EIO
    std::size_t n = std::min<std::size_t>(capacity, bytes.size() - position);
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return {static_cast<std::uint32_t>(n), {}};
  }
};

// A TextInput and the source it reads from, which outlives it.
struct MemoryText {
  std::unique_ptr<MemorySource> source;
  std::unique_ptr<TextInput> input;
  TextInput* get() const { return input.get(); }
};

// A TextInput over `bytes`, each read of the source returning at most
// `readSize` bytes, read `failingRead` (if not -1) failing.
inline MemoryText MemoryInput(const std::string& bytes, std::size_t readSize = kTextReadBytes,
                              int failingRead = -1) {
  MemoryText text;
  text.source = std::make_unique<MemorySource>();
  text.source->bytes = bytes;
  text.source->failingRead = failingRead;
  text.input = OpenTextInputFrom(platform::FileHandle{0}, *text.source, readSize);
  return text;
}

}  // namespace test_support
