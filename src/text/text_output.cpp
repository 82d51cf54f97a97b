#include "text/text_output.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/console.h"
#include "platform/native_names.h"
#include "platform/text_form.h"
#include "platform/utf8.h"

namespace {

constexpr std::size_t kStreamBufferBytes = 4096;

enum class StreamForm {
  Plain,  // not switched: UTF-8, LF, unbuffered (only when a switch failed)
  Console,
  // Stored text, buffered like a file but without a byte-order mark: a
  // character device that is no console (/dev/null, NUL) shows nobody anything.
  Device,
  Buffered,  // stored text, collected in kStreamBufferBytes
};

constexpr bool kStoresUtf8 = platform::kStoredText == platform::StoredText::Utf8;

struct OutputState {
  explicit OutputState(platform::StandardStream stream) : target(stream) {}
  platform::StandardStream target;
  std::mutex lock;
  StreamForm form = StreamForm::Plain;
  unsigned char buffer[kStreamBufferBytes] = {};
  std::size_t used = 0;
  bool holdsData = false;  // appending to a file: no mark in the middle of it
};

OutputState gOutput{platform::StandardStream::Output};
OutputState gError{platform::StandardStream::Error};

std::u16string gWriteFailureText;

OutputState& StateOf(OutStream stream) { return stream == OutStream::Output ? gOutput : gError; }

void WriteLocked(OutputState& state, std::u16string_view text);
void FlushLocked(OutputState& state);

// Standard output that exists but cannot take its text (a full disk, an I/O
// error) ends the run, with gOutput's lock held: the message on standard
// error, then status -1. A reader that went away only loses the text.
[[noreturn]] void FailOutput() {
  gError.lock.lock();
  WriteLocked(gError, gWriteFailureText);
  FlushLocked(gError);
  platform::QuitProcess(-1);
}

// Failures to write standard error change nothing: there is nowhere to say so.
void Emit(OutputState& state, const void* data, std::size_t size) {
  platform::WriteOutcome outcome = platform::WriteBytes(state.target, data, size);
  if (outcome == platform::WriteOutcome::Failed && &state == &gOutput) FailOutput();
}

void FlushLocked(OutputState& state) {
  if (state.used != 0) Emit(state, state.buffer, state.used);
  state.used = 0;
}

// The buffer size is even and units go in whole, so a unit never straddles a flush.
void PutUnit(OutputState& state, char16_t unit) {
  if (state.used == kStreamBufferBytes) FlushLocked(state);
  state.buffer[state.used] = static_cast<unsigned char>(unit & 0xFF);
  state.buffer[state.used + 1] = static_cast<unsigned char>(unit >> 8);
  state.used += 2;
}

void PutBytes(OutputState& state, const char* data, std::size_t size) {
  while (size != 0) {
    if (state.used == kStreamBufferBytes) FlushLocked(state);
    std::size_t n = std::min(size, kStreamBufferBytes - state.used);
    std::copy(data, data + n, state.buffer + state.used);
    state.used += n;
    data += n;
    size -= n;
  }
}

// UTF-16LE with each LF as CR LF. Runs that surely fit (four bytes per unit
// at most) are copied without per-unit checks.
void PutText(OutputState& state, std::u16string_view text) {
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    std::size_t fits = (kStreamBufferBytes - state.used) / 4;
    if (fits == 0) {
      if (*p == u'\n') PutUnit(state, u'\r');
      PutUnit(state, *p++);
      continue;
    }
    std::size_t n = std::min<std::size_t>(fits, static_cast<std::size_t>(end - p));
    unsigned char* out = state.buffer + state.used;
    for (const char16_t* stop = p + n; p < stop; ++p) {
      char16_t unit = *p;
      if (unit == u'\n') {
        *out++ = '\r';
        *out++ = 0;
      }
      *out++ = static_cast<unsigned char>(unit & 0xFF);
      *out++ = static_cast<unsigned char>(unit >> 8);
    }
    state.used = static_cast<std::size_t>(out - state.buffer);
  }
}

// Text of a stream left in default mode; lone surrogates become U+FFFD.
std::string PlainBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  return out;
}

void WriteLocked(OutputState& state, std::u16string_view text) {
  switch (state.form) {
    case StreamForm::Plain: {
      std::string bytes = PlainBytes(text);
      Emit(state, bytes.data(), bytes.size());
      return;
    }
    case StreamForm::Console:
      platform::WriteConsoleText(state.target, text.data(), text.size());
      return;
    case StreamForm::Device:
    case StreamForm::Buffered:
      if (kStoresUtf8) {
        std::string bytes = platform::TextBytes(text);
        PutBytes(state, bytes.data(), bytes.size());
      } else {
        PutText(state, text);
      }
      return;
  }
}

bool SwitchOne(OutputState& state) {
  platform::StreamTraits traits = platform::InspectStandardStream(state.target);
  if (!traits.present) return false;
  state.holdsData = traits.holdsData;
  if (traits.console) {
    state.form = StreamForm::Console;
  } else if (traits.characterDevice) {
    state.form = StreamForm::Device;
  } else {
    state.form = StreamForm::Buffered;
  }
  return true;
}

}  // namespace

namespace {

bool NeedsEscape(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xDC00 && c <= 0xDCFF);
}

bool HasSurrogate(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

// The text of a message stored as UTF-8: names that name no file lose their
// lone surrogates, and a line whose name holds a line break (or, in a compute
// line, a backslash) is escaped so that it stays one line and reads back.
std::u16string FormatStored(OutStream stream, std::u16string_view format,
                            std::initializer_list<FormatArg> args) {
  bool plain = true;
  for (const FormatArg& arg : args) {
    plain = plain && (arg.isNumber || (!HasSurrogate(arg.text) &&
                                       EscapedLineName(arg.text, arg.escape).empty()));
  }
  if (plain) return FormatText(format, args);
  std::vector<std::u16string> kept;
  std::vector<FormatArg> stored(args);
  kept.reserve(stored.size());
  bool escaped = false;
  for (FormatArg& arg : stored) {
    if (arg.isNumber) continue;
    kept.push_back(platform::WritableName(arg.text));
    if (stream == OutStream::Output) {
      std::u16string name = EscapedLineName(kept.back(), arg.escape);
      if (!name.empty()) {
        kept.back() = std::move(name);
        escaped = true;
      }
    }
    arg.text = kept.back();
  }
  std::u16string text = FormatText(format, stored.data(), stored.data() + stored.size());
  return escaped ? u"\\" + text : text;
}

}  // namespace

std::u16string ShownOnConsole(std::u16string_view text, bool keepsLineBreak) {
  std::u16string_view body = text;
  if (keepsLineBreak && !body.empty() && body.back() == u'\n') body.remove_suffix(1);
  bool plain = true;
  for (char16_t c : body) plain = plain && !NeedsEscape(c);
  if (plain) return std::u16string(text);
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size() * 2);
  for (char16_t c : body) {
    if (c == u'\\') {
      out += u"\\\\";
    } else if (NeedsEscape(c)) {
      unsigned byte = c & 0xFF;  // an escape unit shows the byte it stands for
      out += u"\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  out.append(text.substr(body.size()));
  return out;
}

std::u16string EscapedLineName(std::u16string_view name, LineEscape escape) {
  auto isLineFeed = [](char16_t c) { return c == u'\n' || c == platform::kLineFeedInName; };
  auto isReturn = [](char16_t c) { return c == u'\r' || c == platform::kCarriageReturnInName; };
  bool needed = false;
  for (char16_t c : name) {
    needed = needed || isLineFeed(c) || isReturn(c) || (escape == LineEscape::BackslashOrBreak && c == u'\\');
  }
  if (escape == LineEscape::None || !needed) return {};
  std::u16string out;
  out.reserve(name.size() + 8);
  for (char16_t c : name) {
    if (c == u'\\') {
      out += u"\\\\";
    } else if (isLineFeed(c)) {
      out += u"\\n";
    } else if (isReturn(c)) {
      out += u"\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
  return FormatText(format, args.begin(), args.end());
}

std::u16string FormatText(std::u16string_view format, const FormatArg* first, const FormatArg* last) {
  std::u16string out;
  out.reserve(format.size() + 64);
  const FormatArg* next = first;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find(u'%', i);
    if (percent == std::u16string_view::npos || percent + 1 == format.size()) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    char16_t kind = format[percent + 1];
    i = percent + 2;
    if (kind == u'%') {
      out += u'%';
    } else if (kind == u's' && next != last) {
      out += (next++)->text;
    } else if (kind == u'd' && next != last) {
      std::int64_t n = (next++)->number;
      if (n < 0) {
        out += u'-';
        n = -n;
      }
      char16_t digits[12];
      int count = 0;
      do {
        digits[count++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
      } while (n != 0);
      while (count > 0) out += digits[--count];
    } else {
      out += u'%';
      out += kind;
    }
  }
  return out;
}

void SwitchStandardStreams() {
  platform::PrepareProcess();
  if (SwitchOne(gOutput)) SwitchOne(gError);
}

void WriteByteOrderMarks() {
  // Only files and pipes get a mark; a stream left unswitched writes plain
  // UTF-8, which needs none.
  // A file appended to already holds a stream that began with its own mark.
  for (OutputState* state : {&gOutput, &gError}) {
    if (state->form == StreamForm::Buffered && !state->holdsData) {
      WriteFormatted(state == &gOutput ? OutStream::Output : OutStream::Error, u"\uFEFF");
    }
  }
}

bool MarksByDefault() { return !kStoresUtf8; }

void SetWriteFailureText(std::u16string_view text) { gWriteFailureText = text; }

void FlushOutput() {
  std::lock_guard<std::mutex> hold(gOutput.lock);
  FlushLocked(gOutput);
}

void WriteFormatted(OutStream stream, std::u16string_view format,
                    std::initializer_list<FormatArg> args) {
  OutputState& state = StateOf(stream);
  std::u16string text;
  if (state.form == StreamForm::Console) {
    // A terminal shows names; it must never obey them. Files and pipes get
    // every character exactly, since they are read back.
    std::vector<std::u16string> shown;
    std::vector<FormatArg> safe(args);
    shown.reserve(safe.size());
    for (FormatArg& arg : safe) {
      if (arg.isNumber) continue;
      shown.push_back(ShownOnConsole(arg.text, arg.keepsLineBreak));
      arg.text = shown.back();
    }
    text = FormatText(format, safe.data(), safe.data() + safe.size());
  } else if (kStoresUtf8 && state.form != StreamForm::Plain) {
    text = FormatStored(stream, format, args);
  } else {
    text = FormatText(format, args);
  }
  std::lock_guard<std::mutex> hold(state.lock);
  WriteLocked(state, text);
}

void EndProcess(int status) {
  // Both locks stay held: no thread can add text after the final flush.
  gOutput.lock.lock();
  FlushLocked(gOutput);
  gError.lock.lock();
  FlushLocked(gError);
  platform::QuitProcess(status);
}
