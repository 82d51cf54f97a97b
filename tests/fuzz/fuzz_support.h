// What the fuzz targets share: a TextInput over the fuzzer's bytes, read in
// pieces of a chosen size and optionally failing at a chosen read, and the
// plain model of UTF-16 text mode that the readers' results are held against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_input.h"
#include "text/text_input.h"

namespace fuzz {

// The read sizes worth trying: single bytes and odd sizes split units and
// CR LF pairs across reads; the last is the size the programs use.
inline std::size_t ReadSizeFrom(std::uint8_t selector) {
  static const std::size_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 64, 4095, kTextReadBytes};
  return kSizes[selector % (sizeof kSizes / sizeof kSizes[0])];
}

// A TextInput over `size` bytes at `data`; read `failingRead` (if not -1) fails.
inline test_support::MemoryText OpenSource(const std::uint8_t* data, std::size_t size, std::size_t readSize,
                                           int failingRead) {
  test_support::MemoryText text =
      test_support::MemoryInput(std::string(reinterpret_cast<const char*>(data), size), readSize, failingRead);
  // The models here are of UTF-16 text; the encoding decision has its own unit tests.
  text.input->encoding = TextEncoding::Utf16;
  return text;
}

// The bytes a reader can see before a failing read: whole reads of `readSize`.
inline std::size_t BytesBeforeFailure(std::size_t size, std::size_t readSize, int failingRead) {
  if (failingRead < 0) return size;
  return std::min(size, static_cast<std::size_t>(failingRead) * readSize);
}

// The units UTF-16 text mode delivers for `size` bytes after a leading mark is
// skipped: low byte first, an odd last byte dropped, CR LF as LF, nothing from
// U+001A on.
inline std::u16string ModelUnits(const std::uint8_t* data, std::size_t size) {
  std::u16string raw;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    raw += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  std::u16string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == 0x001A) break;
    if (raw[i] == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n') {
      out += u'\n';
      ++i;
      continue;
    }
    out += raw[i];
  }
  if (!out.empty() && out[0] == 0xFEFF) out.erase(0, 1);
  return out;
}

// The lines of `units`, each with its LF (the last may have none), without the
// last one when a read failed while it was in progress.
inline std::vector<std::u16string> ModelKeptLines(const std::u16string& units, bool readFailed) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (char16_t unit : units) {
    line += unit;
    if (unit == u'\n') lines.push_back(std::move(line)), line.clear();
  }
  if (!line.empty() && !readFailed) lines.push_back(line);
  return lines;
}

// The line without its LF is longer than `limit`: the readers reject it whole.
inline bool TooLong(const std::u16string& line, std::size_t limit) {
  return line.size() - (!line.empty() && line.back() == u'\n' ? 1 : 0) > limit;
}

// A piece up to its first U+0000, as the readers take it.
inline std::u16string UpToZero(const std::u16string& piece) {
  return piece.substr(0, piece.find(u'\0'));
}

}  // namespace fuzz
