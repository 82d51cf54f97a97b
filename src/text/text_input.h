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
  // The encoding the byte-order mark just passed over names, until the line
  // after it begins (Undecided: no mark before it).
  TextEncoding markedLine = TextEncoding::Undecided;
  bool console = false;  // a console, found so when the encoding was decided: its lines come as typed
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
// The bytes FF FE of the UTF-16LE mark as UTF-8 input delivers them (bytes
// that are not UTF-8 travel as U+DC00 + byte).
inline constexpr std::u16string_view kUtf16MarkInUtf8 = u"\xDCFF\xDCFE";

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

// Whether a line, as a checksum file's reader would take it (its LF kept,
// and what follows a U+0000 in it), is a checksum line; lines of more than
// `maxUnits` units besides the LF never are.
struct LineTest {
  bool (*isChecksumLine)(std::u16string_view line, void* context) = nullptr;
  void* context = nullptr;
  std::size_t maxUnits = 0;
};

// At a line start of a checksum file, which may be joined from parts in
// either encoding, with zero bytes (the high half of a UTF-16 line break read
// as UTF-8, or a crash's) and lone marks between them: zero bytes and marks
// are passed over, and the line is read so that a checksum line is read
// whatever came before it, and a line that is none swallows none after it.
// - A line whose second byte is zero is read as UTF-16LE and any other as
//   UTF-8: a checksum line opens with a unit below U+0100, and UTF-8 text
//   holds no zero byte, so no other reading can be a checksum line.
// - A line that is none so, after a zero byte or the mark FF FE or with its
//   second byte zero, is read as UTF-16LE from its first byte or from the
//   zero before it (a unit's low byte): the first of those readings that ends
//   at the line's first LF byte, else the first that holds a unit
//   U+0001-U+00FF before that byte and swallows no checksum line (none begins
//   after an LF byte inside it); otherwise as UTF-8, to its first LF byte.
// A console's lines come as typed, in UTF-16: nothing after a line is looked at.
void BeginLine(TextInput* input, const LineTest& test);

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
