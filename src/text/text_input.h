// Text input for name lists and checksum files: UTF-16LE, or UTF-8 where detected.
//
// UTF-16LE: units are read two bytes at a time, low byte first. CR LF is
// delivered as LF (also across reads), a lone CR is kept, U+001A ends the
// input for good, and everything else, U+0000 included, is delivered unchanged.
//
// UTF-8: lines end at LF, and a CR right before the LF belongs to the line
// break; no byte ends the input early. The rest of each line is decoded as a
// Linux name is: bytes that are not valid UTF-8, and 0x0D and 0x1A, travel as
// U+DC00 + byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

inline constexpr std::size_t kTextReadBytes = std::size_t{64} * 1024;
// How much of an input decides its encoding (or all of it, if shorter).
inline constexpr std::size_t kDetectBytes = std::size_t{64} * 1024;
// The most of a UTF-8 line decoded at once: a longer line is handed out in pieces.
inline constexpr std::size_t kUtf8PieceBytes = std::size_t{64} * 1024;

enum class TextEncoding { Undecided, Utf16, Utf8 };

struct TextInput {
  platform::OwnedFile file;                // closed with the input when this input opened it
  platform::ByteSource* source = nullptr;  // where reads of `file` go
  std::size_t readSize = kTextReadBytes;
  std::vector<std::uint8_t> bytes;  // raw bytes read, not yet decoded
  std::size_t position = 0;         // next undecoded byte in `bytes`
  std::size_t available = 0;        // bytes in `bytes` that hold data
  bool atEnd = false;               // U+001A was met, or the bytes ran out
  bool endMarkMet = false;          // ... and it was U+001A, not yet looked past
  bool sourceEnded = false;         // the source reported its end or an error
  bool readFailed = false;          // ... and it was an error
  // Decided before the first line; a checksum file may change it at a line start.
  TextEncoding encoding = TextEncoding::Undecided;
  // Names ended by NUL (find -print0), not by LF: UTF-8 unless the input
  // begins with the UTF-16LE mark, whatever zero bytes it holds; no CR is
  // taken off and no CR LF folded, since a name may hold either.
  bool zeroSeparated = false;
  std::u16string line;           // UTF-8 input: the decoded line being handed out
  std::string carry;             // UTF-8 input: the bytes a long line's piece left for the next
  std::size_t linePosition = 0;  // next unit of `line`
  // Called before each read of the source, which may wait (a pipe): what the
  // lines read so far made is handed on first.
  void (*beforeRead)(void* context) = nullptr;
  void* beforeReadContext = nullptr;
};

inline constexpr int kEndOfInput = -1;
inline constexpr char16_t kByteOrderMark = 0xFEFF;

// What a reader reads from: a file input of its own, closed when the source
// goes out of scope, or a view of the shared standard input, which stays open
// (and positioned where the last reader left it) for the whole run.
struct TextSource {
  std::unique_ptr<TextInput> owned;
  TextInput* input = nullptr;     // owned.get(), or standard input; null: not opened
  platform::SystemError failure;  // why not
};

// Standard input for "-"; otherwise the named file. `input` is null when the
// file cannot be opened (a directory included).
TextSource OpenTextInput(const std::u16string& name);
// A TextInput over a file opened elsewhere, read through `source`; the file
// is not closed with it.
std::unique_ptr<TextInput> OpenTextInputFrom(platform::FileHandle file, platform::ByteSource& source,
                                             std::size_t readSize);
// Before the first line of an input: decides its starting encoding (standard input
// keeps the one chosen at its first "-"; a console is always UTF-16) and skips
// its byte-order mark: FF FE for UTF-16LE, EF BB BF for UTF-8. An input is
// read as UTF-8 when it begins with EF BB BF, or when it has no UTF-16 mark
// and no zero byte in its first kDetectBytes (or in all it has given when it
// pauses after a line break before that: a pipe fed a line at a time).
void SkipByteOrderMark(TextInput* input);

// At a line start of a checksum file, where joined files may change the
// encoding: a mark (FF FE or EF BB BF) is taken off and sets the encoding it
// marks. Without one, UTF-8 turns to UTF-16LE at a line that would start on a
// zero byte (which is skipped: it is the high half of the LF before it) or
// whose second byte is zero; UTF-16LE turns to UTF-8 at a line whose first
// unit is above U+00FF, which no checksum line opens with.
void BeginLine(TextInput* input);

// Once, after the input ended at U+001A: whether anything but blanks and line
// breaks follows the mark. Reads the rest of the input (to its first other
// byte) unless it is a console.
bool TextAfterEndMark(TextInput* input);

// The next unit, or kEndOfInput.
int ReadUnit(TextInput* input);

// Like fgetws: stores units into `buffer` until an LF (a NUL when
// `zeroSeparated`) is stored (and kept),
// `count` - 1 units are stored, or the input ends; then a U+0000. Returns the
// number of units stored, or -1 when the input ended before any unit.
int ReadLinePiece(TextInput* input, char16_t* buffer, int count);
