#include "text/text_input.h"

#include <algorithm>

#include "platform/native_names.h"

namespace {

constexpr char16_t kLineFeed = u'\n';
constexpr char16_t kCarriageReturn = u'\r';
constexpr char16_t kEndOfText = 0x001A;

TextInput* StandardInputText() {
  static TextInput input;
  input.file = platform::OwnedFile(platform::StandardInput());
  input.source = &platform::SystemFiles();
  return &input;
}

// One read into `bytes` at `available`, of what the source has for now (a
// pipe's lines as they are written). A read of nothing is the end; a read
// error ends the input too, and is kept for the reader to report. Returns
// the count read.
std::size_t ReadOnce(TextInput* in) {
  if (in->beforeRead != nullptr) in->beforeRead(in->beforeReadContext);
  platform::ReadResult read =
      in->source->ReadSome(in->file.Get(), in->bytes.data() + in->available, static_cast<std::uint32_t>(in->readSize));
  in->available += read.count;
  if (!read.status || read.count == 0) in->sourceEnded = true;
  if (!read.status) in->readFailed = true;
  return read.count;
}

// Makes at least `needed` bytes available unless the source ends first.
bool Fill(TextInput* in, std::size_t needed) {
  while (in->available - in->position < needed) {
    if (in->sourceEnded) return false;
    if (in->bytes.size() < in->available + in->readSize + 2) {
      // Keep the undecoded tail at the front, moved only when the buffer is
      // full, so that a line start looking far ahead costs no more than once.
      const std::size_t tail = in->available - in->position;
      std::copy(in->bytes.begin() + static_cast<std::ptrdiff_t>(in->position),
                in->bytes.begin() + static_cast<std::ptrdiff_t>(in->available), in->bytes.begin());
      in->position = 0;
      in->available = tail;
      if (in->bytes.size() < tail + in->readSize + 2) in->bytes.resize(tail + in->readSize + 2);
    }
    ReadOnce(in);
  }
  return true;
}

// Reads on until kDetectBytes are there or the source ends; nothing has been
// decoded yet. Sooner when what has come decides as much: a zero byte makes
// the input UTF-16 whatever follows, and a source that pauses after a line
// break (a pipe fed line by line) is taken on the bytes it gave, so that its
// first lines are acted on before it writes more. A file's reads never pause.
void FillForDetection(TextInput* in) {
  while (!in->sourceEnded && in->available - in->position < kDetectBytes) {
    std::size_t need = in->available + in->readSize + 2;
    if (in->bytes.size() < need) in->bytes.resize(need);
    const std::size_t from = in->available;
    const std::size_t count = ReadOnce(in);
    const std::uint8_t* held = in->bytes.data();
    if (std::find(held + from, held + in->available, 0) != held + in->available) return;
    if (count != 0 && count < in->readSize && held[in->available - 1] == '\n') return;
  }
}

TextEncoding Detect(TextInput* in) {
  if (platform::IsConsoleInput(in->file.Get())) {
    in->console = true;
    return TextEncoding::Utf16;
  }
  if (in->zeroSeparated) {
    // Zero bytes end its names: only a mark says UTF-16.
    Fill(in, 3);
  } else {
    FillForDetection(in);
  }
  const std::uint8_t* p = in->bytes.data() + in->position;
  std::size_t n = in->available - in->position;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    in->position += 3;
    in->markedLine = TextEncoding::Utf8;
    return TextEncoding::Utf8;
  }
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    return TextEncoding::Utf16;
  }
  if (in->zeroSeparated) return TextEncoding::Utf8;
  // Every ASCII character and line break of UTF-16LE holds a zero byte; UTF-8 text never does.
  return std::find(p, p + std::min(n, kDetectBytes), 0) == p + std::min(n, kDetectBytes) ? TextEncoding::Utf8
                                                                                         : TextEncoding::Utf16;
}

// Where a piece of UTF-8 cut at `raw`'s end may end: before a sequence that
// the cut left incomplete, and before a last CR, which may belong to the line
// break that follows.
std::size_t PieceEnd(const std::string& raw) {
  std::size_t end = raw.size();
  if (end != 0 && raw[end - 1] == '\r') return end - 1;
  for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
    auto b = static_cast<std::uint8_t>(raw[end - back]);
    if (b < 0x80) break;
    if (b >= 0xC0) {
      std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      return length > back ? end - back : end;
    }
  }
  return end;
}

// Decodes the next UTF-8 line into `line`, its LF kept; false at the end. A
// line longer than kUtf8PieceBytes comes in pieces, each cut where no
// character is split, so that no line takes more memory than that.
bool LoadUtf8Line(TextInput* in) {
  std::string raw = std::move(in->carry);
  in->carry.clear();
  bool lineBreak = false;
  const std::uint8_t lineEnd = in->zeroSeparated ? 0 : '\n';
  while (raw.size() < kUtf8PieceBytes && Fill(in, 1)) {
    const std::uint8_t* start = in->bytes.data() + in->position;
    const std::uint8_t* end = start + std::min(in->available - in->position, kUtf8PieceBytes - raw.size());
    const std::uint8_t* lf = std::find(start, end, lineEnd);
    raw.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(lf - start));
    in->position = static_cast<std::size_t>((lf == end ? end : lf + 1) - in->bytes.data());
    if (lf != end) {
      lineBreak = true;
      break;
    }
  }
  if (raw.empty() && !lineBreak) return false;
  if (lineBreak && !in->zeroSeparated && !raw.empty() && raw.back() == '\r') raw.pop_back();
  if (!lineBreak && raw.size() >= kUtf8PieceBytes) {
    in->carry = raw.substr(PieceEnd(raw));
    raw.resize(raw.size() - in->carry.size());
  }
  in->line = platform::DecodeNativeName(raw);
  if (lineBreak) in->line += static_cast<char16_t>(lineEnd);
  in->linePosition = 0;
  return true;
}

int NextUtf8Unit(TextInput* in) {
  if (in->linePosition == in->line.size() && !LoadUtf8Line(in)) return kEndOfInput;
  return in->line[in->linePosition++];
}

// The UTF-16LE unit whose low byte is at `p`.
char16_t UnitAt(const std::uint8_t* p) { return static_cast<char16_t>(p[0] | (p[1] << 8)); }

// The next raw unit, before CR LF folding, left in place; -1 at the end. An odd
// last byte is dropped.
int PeekRawUnit(TextInput* in) {
  if (!Fill(in, 2)) return kEndOfInput;
  return UnitAt(in->bytes.data() + in->position);
}

int RawUnit(TextInput* in) {
  int unit = PeekRawUnit(in);
  if (unit != kEndOfInput) in->position += 2;
  return unit;
}

}  // namespace

std::unique_ptr<TextInput> OpenTextInputFrom(platform::FileHandle file, platform::ByteSource& source,
                                             std::size_t readSize) {
  auto in = std::make_unique<TextInput>();
  in->file = platform::OwnedFile(file);
  in->source = &source;
  in->readSize = readSize;
  return in;
}

TextSource OpenTextInput(const std::u16string& name) {
  TextSource source;
  if (name == u"-") {
    source.input = StandardInputText();
    return source;
  }
  platform::FileService& files = platform::SystemFiles();
  platform::Result<platform::FileHandle> file = files.Open(name, platform::FileCaching::Normal);
  if (!file) {
    source.failure = file.error();
    return source;
  }
  source.owned = OpenTextInputFrom(*file, files, kTextReadBytes);
  source.owned->file = platform::OwnedFile(*file, &files);
  source.input = source.owned.get();
  return source;
}

int ReadUnit(TextInput* in) {
  if (in->encoding == TextEncoding::Utf8) return NextUtf8Unit(in);
  if (in->atEnd) return kEndOfInput;
  int unit = RawUnit(in);
  if (unit == kEndOfInput || unit == kEndOfText) {
    // U+001A ends the text for good; nothing after it is delivered.
    in->atEnd = true;
    in->endMarkMet = unit == kEndOfText;
    return kEndOfInput;
  }
  if (unit == kCarriageReturn && !in->zeroSeparated && PeekRawUnit(in) == kLineFeed) {
    in->position += 2;
    return kLineFeed;
  }
  return unit;
}

void SkipByteOrderMark(TextInput* input) {
  if (input->encoding == TextEncoding::Undecided) input->encoding = Detect(input);
  if (input->encoding == TextEncoding::Utf8) return;  // its mark, if any, is gone already
  if (!input->atEnd && Fill(input, 2) && UnitAt(input->bytes.data() + input->position) == kByteOrderMark) {
    input->position += 2;
    input->markedLine = TextEncoding::Utf16;
  }
}

namespace {

// Line breaks and blanks in either encoding; zero bytes are the high halves of UTF-16 ones.
bool IsBlankOrBreakByte(std::uint8_t b) { return b == 0 || b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

constexpr std::uint8_t kLineFeedByte = 0x0A;

// How far a line start looks ahead: past the longest line that can be a
// checksum line in either encoding (three bytes a unit in UTF-8).
std::size_t LookLimit(const LineTest& test) { return 4 * test.maxUnits + 16; }

// Whether `count` bytes past the next undecoded one are there, reading on as
// needed (and no further: a pipe's next line may not be written yet).
bool Have(TextInput* in, std::size_t count) { return in->available - in->position >= count || Fill(in, count); }

// The byte `offset` past the next undecoded one; -1 past the input's end (or
// a failed read).
int ByteAt(TextInput* in, std::size_t offset) {
  if (!Have(in, offset + 1)) return -1;
  return in->bytes[in->position + offset];
}

// The offset of the first LF byte at or past `from`, before `limit`; npos when
// there is none.
std::size_t FindLineFeedByte(TextInput* in, std::size_t from, std::size_t limit) {
  for (std::size_t at = from; at < limit;) {
    if (!Fill(in, at + 1)) return std::string::npos;
    const std::uint8_t* held = in->bytes.data() + in->position;
    const std::size_t end = std::min(limit, in->available - in->position);
    const std::uint8_t* lf = std::find(held + at, held + end, kLineFeedByte);
    if (lf != held + end) return static_cast<std::size_t>(lf - held);
    at = end;
  }
  return std::string::npos;
}

// What the UTF-16LE reading of a line from `from` is like, up to the first
// unit that holds an LF byte.
struct Utf16Look {
  bool endsAtFirstLf = true;  // it ends there (its LF), or before (U+001A, the input's end)
  bool latin = false;         // a unit U+0001-U+00FF comes before that
};

Utf16Look LookAtUtf16(TextInput* in, std::size_t from, std::size_t limit) {
  Utf16Look look;
  const std::size_t lf = FindLineFeedByte(in, from, limit);
  // No LF byte, or the first is its LF: a unit's low byte, the high byte zero.
  if (lf == std::string::npos || ((lf - from) % 2 == 0 && ByteAt(in, lf + 1) == 0)) return look;
  for (std::size_t at = from; at + 1 < lf; at += 2) {
    const int unit = ByteAt(in, at) | ByteAt(in, at + 1) << 8;
    if (unit == kEndOfText) return look;
    look.latin |= unit < 0x100 && unit != 0;
  }
  look.endsAtFirstLf = false;
  return look;
}

// The line from `from` as the reader would deliver it in `encoding`, LF kept;
// false when it holds more than test.maxUnits units besides its LF.
bool DecodeLineAt(TextInput* in, std::size_t from, TextEncoding encoding, const LineTest& test, std::u16string* line) {
  line->clear();
  const std::size_t limit = from + LookLimit(test);
  if (encoding == TextEncoding::Utf8) {
    const std::size_t lf = FindLineFeedByte(in, from, limit);
    std::size_t end = lf;
    if (lf == std::string::npos) {
      // The input ends first, or the line is longer than any checksum line.
      if (Have(in, limit)) return false;
      end = std::max(from, in->available - in->position);
    }
    const char* held = reinterpret_cast<const char*>(in->bytes.data() + in->position);
    std::string_view raw(held + from, end - from);
    if (lf != std::string::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    *line = platform::DecodeNativeName(raw);
    if (lf != std::string::npos) *line += kLineFeed;
  } else {
    // Find its end first, then take its units.
    std::size_t end = from;
    bool lineFeed = false;
    for (; end < limit && Have(in, end + 2); end += 2) {
      const char16_t unit = UnitAt(in->bytes.data() + in->position + end);
      if (unit == kEndOfText) break;
      if (unit == kLineFeed) {
        lineFeed = true;
        end += 2;
        break;
      }
    }
    if (end >= limit && !lineFeed) return false;
    const std::uint8_t* held = in->bytes.data() + in->position;
    line->reserve((end - from) / 2);
    for (std::size_t at = from; at < end; at += 2) {
      const char16_t unit = UnitAt(held + at);
      if (unit == kCarriageReturn && at + 2 < end && UnitAt(held + at + 2) == kLineFeed) continue;
      *line += unit;
    }
  }
  const std::size_t units = line->size() - (!line->empty() && line->back() == kLineFeed ? 1 : 0);
  return units <= test.maxUnits;
}

bool IsChecksumLineAt(TextInput* in, std::size_t from, TextEncoding encoding, const LineTest& test) {
  std::u16string line;
  return DecodeLineAt(in, from, encoding, test, &line) && test.isChecksumLine(line, test.context);
}

// Where the line that would begin at `from` begins: past zero bytes and marks.
std::size_t PastZerosAndMarks(TextInput* in, std::size_t from, std::size_t limit) {
  for (int b; from < limit && (b = ByteAt(in, from)) >= 0;) {
    if (b == 0) {
      ++from;
    } else if (b == 0xFF && ByteAt(in, from + 1) == 0xFE) {
      from += 2;
    } else if (b == 0xEF && ByteAt(in, from + 1) == 0xBB && ByteAt(in, from + 2) == 0xBF) {
      from += 3;
    } else {
      break;
    }
  }
  return from;
}

// The encoding a checksum line from `from` can be read in: the second byte says.
TextEncoding ChecksumEncodingAt(TextInput* in, std::size_t from) {
  return ByteAt(in, from + 1) == 0 ? TextEncoding::Utf16 : TextEncoding::Utf8;
}

// Whether the UTF-16LE reading of a line from `from`, given up, would
// swallow a checksum line: one that begins after an LF byte inside it.
bool SwallowsChecksumLine(TextInput* in, std::size_t from, const LineTest& test) {
  const std::size_t limit = from + LookLimit(test);
  for (std::size_t at = from; at < limit; at += 2) {
    const int low = ByteAt(in, at), high = ByteAt(in, at + 1);
    if (low < 0 || high < 0) return false;
    const int unit = low | high << 8;
    if (unit == kLineFeed || unit == kEndOfText) return false;
    for (std::size_t lf : {at, at + 1}) {
      if (in->bytes[in->position + lf] != kLineFeedByte) continue;
      const std::size_t next = PastZerosAndMarks(in, lf + 1, limit);
      if (ByteAt(in, next) >= 0 && IsChecksumLineAt(in, next, ChecksumEncodingAt(in, next), test)) return true;
    }
  }
  return false;
}

// Reads the line from `from` in `encoding`.
void ReadFrom(TextInput* in, std::size_t from, TextEncoding encoding) {
  in->position += from;
  in->encoding = encoding;
}

}  // namespace

void BeginLine(TextInput* input, const LineTest& test) {
  if (input->atEnd) return;
  const bool console = input->console;
  TextEncoding marked = input->markedLine;
  input->markedLine = TextEncoding::Undecided;
  // Pass over zero bytes and marks. The last zero of a run stays in hand: it
  // may be the low byte of the line's first unit.
  bool zeros = false, afterZero = false;
  for (;;) {
    const std::size_t at = afterZero ? 1 : 0;
    const int b = ByteAt(input, at);
    if (b == 0) {
      input->position += at;
      zeros = afterZero = true;
    } else if (b == 0xFF && ByteAt(input, at + 1) == 0xFE) {
      input->position += at + 2;
      afterZero = false;
      marked = TextEncoding::Utf16;
    } else if (b == 0xEF && ByteAt(input, at + 1) == 0xBB && ByteAt(input, at + 2) == 0xBF) {
      input->position += at + 3;
      afterZero = false;
      marked = TextEncoding::Utf8;
    } else {
      break;
    }
  }
  const std::size_t start = afterZero ? 1 : 0;
  if (ByteAt(input, start + 1) < 0) {
    // One byte left at most: no checksum line. UTF-8 reads it, UTF-16 drops
    // it: the encoding of a zero byte before it (the high half of a UTF-16
    // line break), of a mark, or else of the line before.
    input->position += start;
    if (afterZero) {
      input->encoding = TextEncoding::Utf16;
    } else if (marked != TextEncoding::Undecided) {
      input->encoding = marked;
    }
    return;
  }
  const TextEncoding checksumEncoding = ChecksumEncodingAt(input, start);
  const bool utf16Preferred = checksumEncoding == TextEncoding::Utf16 || zeros || marked == TextEncoding::Utf16;
  if (!utf16Preferred) return ReadFrom(input, start, TextEncoding::Utf8);
  const std::size_t limit = start + LookLimit(test);
  if (checksumEncoding == TextEncoding::Utf16) {
    // Its reading ends at its own line break, whatever it holds.
    if (console || LookAtUtf16(input, start, limit).endsAtFirstLf) return ReadFrom(input, start, TextEncoding::Utf16);
  }
  if (IsChecksumLineAt(input, start, checksumEncoding, test)) return ReadFrom(input, start, checksumEncoding);
  // No checksum line: read as UTF-16 where that reading ends at its own line
  // break or swallows no checksum line after it, else as UTF-8 to its first LF byte.
  std::size_t candidates[2] = {start, 0};
  const std::size_t count = afterZero ? 2 : 1;
  Utf16Look looks[2];
  for (std::size_t i = 0; i < count; ++i) {
    looks[i] = LookAtUtf16(input, candidates[i], limit);
    if (looks[i].endsAtFirstLf) return ReadFrom(input, candidates[i], TextEncoding::Utf16);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (looks[i].latin && (console || !SwallowsChecksumLine(input, candidates[i], test))) {
      return ReadFrom(input, candidates[i], TextEncoding::Utf16);
    }
  }
  ReadFrom(input, start, TextEncoding::Utf8);
}

bool TextAfterEndMark(TextInput* input) {
  if (!input->endMarkMet) return false;
  input->endMarkMet = false;
  // A console would wait for more typing.
  if (platform::IsConsoleInput(input->file.Get())) return false;
  const std::uint8_t* held = input->bytes.data();
  if (!std::all_of(held + input->position, held + input->available, IsBlankOrBreakByte)) return true;
  // Read on without touching the input's state: a failure here is not the input's.
  std::vector<std::uint8_t> rest(input->readSize);
  bool more = !input->sourceEnded;
  while (more) {
    platform::ReadResult read =
        input->source->ReadSome(input->file.Get(), rest.data(), static_cast<std::uint32_t>(rest.size()));
    if (!std::all_of(rest.data(), rest.data() + read.count, IsBlankOrBreakByte)) return true;
    more = read.status && read.count != 0;
  }
  return false;
}

int ReadLinePiece(TextInput* input, char16_t* buffer, int count) {
  int stored = 0;
  const int limit = count - 1;
  const int lineEnd = input->zeroSeparated ? 0 : kLineFeed;
  while (input->encoding == TextEncoding::Utf8 && stored < limit) {
    int unit = ReadUnit(input);
    if (unit == kEndOfInput) break;
    buffer[stored++] = static_cast<char16_t>(unit);
    if (unit == lineEnd) break;
  }
  while (input->encoding != TextEncoding::Utf8 && stored < limit) {
    // Fast path: decode straight from the byte buffer while a whole unit and
    // the one after it (for CR LF) are there; the rest goes through ReadUnit.
    if (!input->zeroSeparated && !input->atEnd && input->available - input->position >= 4) {
      const std::uint8_t* p = input->bytes.data() + input->position;
      // Whole units only: an odd last byte must not pair with the stale byte behind it.
      const std::size_t whole = (input->available - input->position) & ~std::size_t{1};
      const std::uint8_t* end = p + whole - 2;
      bool lineEnded = false;
      while (stored < limit && p < end) {
        char16_t unit = UnitAt(p);
        if (unit == kEndOfText) break;
        p += 2;
        if (unit == kCarriageReturn && UnitAt(p) == kLineFeed) {
          unit = kLineFeed;
          p += 2;
        }
        buffer[stored++] = unit;
        if (unit == kLineFeed) {
          lineEnded = true;
          break;
        }
      }
      input->position = static_cast<std::size_t>(p - input->bytes.data());
      if (lineEnded) break;
      if (stored == limit) break;
      if (p < end) {
        // U+001A: let ReadUnit end the input.
        ReadUnit(input);
        break;
      }
      continue;
    }
    int unit = ReadUnit(input);
    if (unit == kEndOfInput) break;
    buffer[stored++] = static_cast<char16_t>(unit);
    if (unit == lineEnd) break;
  }
  if (count > 0) buffer[stored < count ? stored : count - 1] = 0;
  return stored == 0 ? -1 : stored;
}
