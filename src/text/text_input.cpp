#include "text/text_input.h"

namespace {

constexpr char16_t kLineFeed = u'\n';
constexpr char16_t kCarriageReturn = u'\r';
constexpr char16_t kEndOfText = 0x001A;

TextInput* StandardInputText() {
  static TextInput input;
  input.file = platform::StandardInput();
  return &input;
}

// Makes at least `needed` bytes available unless the source ends first.
bool Fill(TextInput* in, std::size_t needed) {
  while (in->available - in->position < needed) {
    if (in->sourceEnded) return false;
    // Keep the undecoded tail (at most one byte) at the front.
    std::size_t tail = in->available - in->position;
    if (in->bytes.size() < in->readSize + 2) in->bytes.resize(in->readSize + 2);
    for (std::size_t i = 0; i < tail; ++i) in->bytes[i] = in->bytes[in->position + i];
    in->position = 0;
    in->available = tail;
    std::uint32_t count = 0;
    bool ok = in->readBytes(in->file, in->bytes.data() + tail,
                            static_cast<std::uint32_t>(in->readSize), &count);
    in->available += count;
    // A short read is the end; a read error ends the input too, and is kept
    // for the reader to report.
    if (!ok || count < in->readSize) in->sourceEnded = true;
    if (!ok) in->readFailed = true;
  }
  return true;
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

TextInput::~TextInput() {
  if (ownsFile) platform::CloseFile(file);
}

std::unique_ptr<TextInput> OpenTextInputFrom(platform::FileHandle file, ReadBytesFunction readBytes,
                                             std::size_t readSize) {
  auto in = std::make_unique<TextInput>();
  in->file = file;
  in->readBytes = readBytes;
  in->readSize = readSize;
  return in;
}

TextSource OpenTextInput(const std::u16string& name) {
  TextSource source;
  if (name == u"-") {
    source.input = StandardInputText();
    return source;
  }
  platform::FileHandle file = platform::OpenForReading(name, platform::FileCaching::Normal);
  if (!file.IsValid()) return source;
  source.owned = OpenTextInputFrom(file, platform::ReadFully, kTextReadBytes);
  source.owned->ownsFile = true;
  source.input = source.owned.get();
  return source;
}

int ReadUnit(TextInput* in) {
  if (in->pushedBack >= 0) {
    int unit = in->pushedBack;
    in->pushedBack = -1;
    return unit;
  }
  if (in->atEnd) return kEndOfInput;
  int unit = RawUnit(in);
  if (unit == kEndOfInput || unit == kEndOfText) {
    // U+001A ends the text for good; nothing after it is delivered.
    in->atEnd = true;
    return kEndOfInput;
  }
  if (unit == kCarriageReturn && PeekRawUnit(in) == kLineFeed) {
    in->position += 2;
    return kLineFeed;
  }
  return unit;
}

void UnreadUnit(TextInput* input, char16_t unit) { input->pushedBack = unit; }

void SkipByteOrderMark(TextInput* input) {
  int unit = ReadUnit(input);
  if (unit != kEndOfInput && unit != kByteOrderMark) UnreadUnit(input, static_cast<char16_t>(unit));
}

int ReadLinePiece(TextInput* input, char16_t* buffer, int count) {
  int stored = 0;
  const int limit = count - 1;
  while (stored < limit) {
    // Fast path: decode straight from the byte buffer while a whole unit and
    // the one after it (for CR LF) are there; the rest goes through ReadUnit.
    if (input->pushedBack < 0 && !input->atEnd && input->available - input->position >= 4) {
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
    if (unit == kLineFeed) break;
  }
  if (count > 0) buffer[stored < count ? stored : count - 1] = 0;
  return stored == 0 ? -1 : stored;
}
