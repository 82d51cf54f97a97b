// UTF-16 line reader: for any bytes, any read size, any buffer count and a read
// failure anywhere, the pieces are well formed and together hold exactly the
// units of the model (CR LF folded also across reads, U+001A ending the text).
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t readSize = fuzz::ReadSizeFrom(data[0]);
  const int count = 2 + data[1] % 64;  // small buffers cut lines often
  const int failingRead = data[2] < 0xC0 ? -1 : data[2] - 0xC0;
  data += 3;
  size -= 3;

  auto owned = fuzz::OpenSource(data, size, readSize, failingRead);
  TextInput* input = owned.get();
  SkipByteOrderMark(input);
  std::vector<char16_t> buffer(static_cast<std::size_t>(count) + 1, 0x5A5A);
  std::u16string all;
  bool endedShort = false;
  int stored;
  while ((stored = ReadLinePiece(input, buffer.data(), count)) >= 0) {
    std::u16string piece(buffer.data(), static_cast<std::size_t>(stored));
    // Never more than count - 1 units, always a U+0000 after them, nothing past the buffer.
    if (stored > count - 1 || buffer[static_cast<std::size_t>(stored)] != 0) std::abort();
    if (buffer[static_cast<std::size_t>(count)] != 0x5A5A) std::abort();
    // An LF only as the last unit; a piece that is neither full nor ended by
    // an LF is the last one.
    std::size_t lf = piece.find(u'\n');
    if (lf != std::u16string::npos && lf + 1 != piece.size()) std::abort();
    if (endedShort) std::abort();
    if (stored < count - 1 && piece.back() != u'\n') endedShort = true;
    all += piece;
    if (all.size() > size) std::abort();  // more units than bytes: a loop
  }
  // The end, once met, stays.
  if (ReadLinePiece(input, buffer.data(), count) != -1 || ReadUnit(input) != kEndOfInput) std::abort();

  std::size_t seen = fuzz::BytesBeforeFailure(size, readSize, failingRead);
  if (all != fuzz::ModelUnits(data, seen)) std::abort();
  return 0;
}
