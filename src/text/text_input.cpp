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
    // Keep the undecoded tail at the front.
    std::size_t tail = in->available - in->position;
    if (in->bytes.size() < tail + in->readSize + 2) in->bytes.resize(tail + in->readSize + 2);
    for (std::size_t i = 0; i < tail; ++i) in->bytes[i] = in->bytes[in->position + i];
    in->position = 0;
    in->available = tail;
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
  if (platform::IsConsoleInput(in->file.Get())) return TextEncoding::Utf16;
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
  }
}

namespace {

bool StartsWith(const std::uint8_t* p, std::size_t n, std::string_view text) {
  return n >= text.size() && std::equal(text.begin(), text.end(), p,
                                        [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Line breaks and blanks in either encoding; zero bytes are the high halves of UTF-16 ones.
bool IsBlankOrBreakByte(std::uint8_t b) { return b == 0 || b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

void BeginLine(TextInput* input) {
  if (input->atEnd) return;
  Fill(input, 3);
  const std::uint8_t* p = input->bytes.data() + input->position;
  std::size_t n = input->available - input->position;
  if (StartsWith(p, n, "\xFF\xFE")) {
    input->position += 2;
    input->encoding = TextEncoding::Utf16;
  } else if (StartsWith(p, n, "\xEF\xBB\xBF")) {
    input->position += 3;
    input->encoding = TextEncoding::Utf8;
  } else if (input->encoding == TextEncoding::Utf8) {
    // UTF-8 text holds no zero byte. A line that would start on one starts
    // inside a UTF-16 unit: the LF that ended the line before was its low
    // byte. A line whose second byte is zero opens with a UTF-16 unit.
    if (n >= 1 && p[0] == 0) {
      input->position += 1;
      input->encoding = TextEncoding::Utf16;
    } else if (n >= 2 && p[1] == 0) {
      input->encoding = TextEncoding::Utf16;
    }
  } else if (n >= 2 && UnitAt(p) > 0xFF) {
    // A checksum line opens with a unit below U+0100 (a digit, a tag's letter,
    // a blank or a backslash); any two bytes of UTF-8 text make a unit above
    // it, whatever line opens a joined UTF-8 file.
    input->encoding = TextEncoding::Utf8;
  }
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
