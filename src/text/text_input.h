// UTF-16LE text input for name lists and checksum files.
//
// Units are read two bytes at a time, low byte first. CR LF is delivered as
// LF (also across reads), a lone CR is kept, U+001A ends the input for good,
// and everything else, U+0000 included, is delivered unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

// Where a TextInput gets its bytes; platform::ReadFully unless a test injects another.
using ReadBytesFunction = bool (*)(platform::FileHandle&, void*, std::uint32_t, std::uint32_t*);

inline constexpr std::size_t kTextReadBytes = 64 * 1024;

struct TextInput {
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  platform::FileHandle file;
  bool ownsFile = false;  // closed with the input: a file this input opened itself
  ReadBytesFunction readBytes = platform::ReadFully;
  std::size_t readSize = kTextReadBytes;
  std::vector<std::uint8_t> bytes;  // raw bytes read, not yet decoded
  std::size_t position = 0;         // next undecoded byte in `bytes`
  std::size_t available = 0;        // bytes in `bytes` that hold data
  bool atEnd = false;               // U+001A was met, or the bytes ran out
  bool sourceEnded = false;         // the source reported its end or an error
  bool readFailed = false;          // ... and it was an error
  int pushedBack = -1;              // one unit of push-back, or -1
};

inline constexpr int kEndOfInput = -1;
inline constexpr char16_t kByteOrderMark = 0xFEFF;

// What a reader reads from: a file input of its own, closed when the source
// goes out of scope, or a view of the shared standard input, which stays open
// (and positioned where the last reader left it) for the whole run.
struct TextSource {
  std::unique_ptr<TextInput> owned;
  TextInput* input = nullptr;  // owned.get(), or standard input; null: not opened
};

// Standard input for "-"; otherwise the named file. `input` is null when the
// file cannot be opened (a directory included).
TextSource OpenTextInput(const std::u16string& name);
// A TextInput over a source opened elsewhere; the source is not closed with it.
std::unique_ptr<TextInput> OpenTextInputFrom(platform::FileHandle file, ReadBytesFunction readBytes,
                                             std::size_t readSize);
void SkipByteOrderMark(TextInput* input);

// The next unit, or kEndOfInput.
int ReadUnit(TextInput* input);
void UnreadUnit(TextInput* input, char16_t unit);

// Like fgetws: stores units into `buffer` until an LF is stored (and kept),
// `count` - 1 units are stored, or the input ends; then a U+0000. Returns the
// number of units stored, or -1 when the input ended before any unit.
int ReadLinePiece(TextInput* input, char16_t* buffer, int count);
