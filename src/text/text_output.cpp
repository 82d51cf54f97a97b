#include "text/text_output.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/hex_digits.h"
#include "platform/interrupt.h"
#include "platform/native_names.h"
#include "platform/text_form.h"
#include "platform/utf8.h"
#include "text/progress.h"

namespace {

using Clock = std::chrono::steady_clock;

// A held buffer goes out in one write that a stream with room takes whole
// (platform::AwaitWritable).
constexpr std::size_t kStreamBufferBytes = platform::kStreamChunkBytes;
// Buffered text is written out once its oldest byte has waited this long, so
// a long run into a log shows its lines as files finish.
constexpr auto kLongestHold = std::chrono::seconds(1);
// How long an interrupt waits for a stream that another thread holds.
constexpr auto kInterruptWait = std::chrono::seconds(1);

enum class StreamForm {
  Plain,  // not switched: UTF-8, LF, unbuffered (only when a switch failed)
  Console,
  // Stored text, buffered like a file but without a byte-order mark: a
  // character device that is no console (/dev/null, NUL) shows nobody anything.
  Device,
  Buffered,    // stored text, collected in kStreamBufferBytes
  Unwritable,  // closed when the process started: anything written to it fails
};

constexpr bool kStoresUtf8 = platform::kStoredText == platform::StoredText::Utf8;

struct OutputState {
  explicit OutputState(platform::StandardStream stream) : target(stream) {}
  platform::StandardStream target;
  std::timed_mutex lock;
  StreamForm form = StreamForm::Plain;
  unsigned char buffer[kStreamBufferBytes] = {};
  std::size_t used = 0;      // whole messages only
  std::string encoded;       // each message's bytes, reused so that a line allocates nothing
  Clock::time_point oldest;  // when the first byte now held came in
  bool holdsData = false;    // appending to a file: no mark in the middle of it
};

OutputState gOutput{platform::StandardStream::Output};
OutputState gError{platform::StandardStream::Error};
// Standard error's state: its own, or standard output's when both streams are
// one file or pipe, so that what both write keeps its order and stays whole.
OutputState* gErrorState = &gError;

std::string gWriteFailureBytes;  // the write-failure message, as standard error takes it
// "Not enough memory.", ready before it is needed, in storage of its own: the
// path that writes it allocates nothing.
char gOutOfMemoryBytes[256];
std::size_t gOutOfMemorySize = 0;

OutputState& StateOf(OutStream stream) { return stream == OutStream::Output ? gOutput : *gErrorState; }

void FlushLocked(OutputState& state);

// Whether standard error takes UTF-16LE with CR LF (a file or pipe on
// Windows) rather than UTF-8.
bool ErrorTakesUtf16();

// Standard output that exists but cannot take its text (a full disk, an I/O
// error, a descriptor closed at start) ends the run, with gOutput's lock held:
// what standard error holds and the message, then status -1. A reader that
// went away only loses the text.
[[noreturn]] void FailOutput() {
  if (gErrorState != &gOutput) {
    gError.lock.lock();
    FlushLocked(gError);
  }
  EndProgress(Clock::now() + kInterruptWait);
  platform::WriteBytes(platform::StandardStream::Error, gWriteFailureBytes.data(), gWriteFailureBytes.size());
  platform::QuitProcess(static_cast<int>(ExitStatus::Fatal));
}

// Failures to write standard error change nothing: there is nowhere to say so.
void Emit(OutputState& state, const void* data, std::size_t size) {
  platform::WriteOutcome outcome = platform::WriteBytes(state.target, data, size);
  if (outcome == platform::WriteOutcome::Failed && state.target == platform::StandardStream::Output) {
    FailOutput();
  }
}

void FlushLocked(OutputState& state) {
  if (state.used != 0) Emit(state, state.buffer, state.used);
  state.used = 0;
}

// One whole message into the buffer: what is held goes out first when the
// message does not fit beside it, and a message larger than the buffer goes
// out in one write of its own. So only whole lines are ever written.
void PutMessage(OutputState& state, const void* data, std::size_t size) {
  if (size > kStreamBufferBytes - state.used) FlushLocked(state);
  if (size > kStreamBufferBytes) {
    Emit(state, data, size);
    return;
  }
  if (state.used == 0) state.oldest = Clock::now();
  std::copy_n(static_cast<const unsigned char*>(data), size, state.buffer + state.used);
  state.used += size;
}

// UTF-16LE with each LF as CR LF.
void AppendUtf16Bytes(std::string& bytes, std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit == u'\n') bytes.append("\r\0", 2);
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
}

bool ErrorTakesUtf16() {
  return !kStoresUtf8 && gErrorState->form != StreamForm::Plain && gErrorState->form != StreamForm::Console;
}

// Text of a stream left in default mode; lone surrogates become U+FFFD.
std::string PlainBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    AppendUtf8(out, IsSurrogate(c) ? 0xFFFD : c);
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
    case StreamForm::Console: {
      const ProgressPause pause;  // the progress line erased first
      platform::WriteConsoleText(state.target, text.data(), text.size());
      return;
    }
    case StreamForm::Device:
    case StreamForm::Buffered:
      state.encoded.clear();
      if (kStoresUtf8) {
        platform::AppendTextBytes(state.encoded, text);
      } else {
        AppendUtf16Bytes(state.encoded, text);
      }
      PutMessage(state, state.encoded.data(), state.encoded.size());
      // Held only where an interrupt would write it out; a run that has
      // started no thread yet (one file) writes as it goes.
      if (!platform::InterruptsWriteOut()) FlushLocked(state);
      return;
    case StreamForm::Unwritable:
      if (state.target == platform::StandardStream::Output) FailOutput();
      return;
  }
}

bool SwitchOne(OutputState& state) {
  platform::StreamTraits traits = platform::InspectStandardStream(state.target);
  if (!traits.present) return false;
  state.holdsData = traits.holdsData;
  if (traits.missing) {
    state.form = StreamForm::Unwritable;
  } else if (traits.console) {
    state.form = StreamForm::Console;
  } else if (traits.characterDevice) {
    state.form = StreamForm::Device;
  } else {
    state.form = StreamForm::Buffered;
  }
  return true;
}

bool Buffers(const OutputState& state) {
  return state.form == StreamForm::Buffered || state.form == StreamForm::Device;
}

// Writes out what a stream has held for kLongestHold (every platform tick).
// On Linux this runs on the thread that takes the signals, so it never
// waits: not for a stream another thread is writing, nor for an output that
// has no room. It tries again at its next tick.
void WriteOutHeldText() {
  for (OutputState* state : {&gOutput, &gError}) {
    std::unique_lock<std::timed_mutex> hold(state->lock, std::try_to_lock);
    if (!hold.owns_lock() || state->used == 0 || Clock::now() - state->oldest < kLongestHold) continue;
    if (platform::AwaitWritable(state->target, 0)) FlushLocked(*state);
  }
}

// An interrupt: every finished line goes out if the output takes it within
// kInterruptWait, then nothing more. A stream that another thread holds (a
// writer stuck on a full pipe) or that has no room by then keeps what it
// holds; the locks taken stay taken.
void WriteOutOnInterrupt() {
  const auto deadline = Clock::now() + kInterruptWait;
  // The terminal keeps only the run's own text.
  EndProgress(deadline);
  for (OutputState* state : {&gOutput, &gError}) {
    if (state == &gError && gErrorState == &gOutput) break;
    if (!LockBefore(state->lock, deadline)) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (state->used != 0 &&
        platform::AwaitWritable(state->target, static_cast<int>(std::max<std::int64_t>(0, left.count())))) {
      platform::WriteBytes(state->target, state->buffer, state->used);
    }
    state->used = 0;
  }
}

}  // namespace

namespace {

// A code point a terminal must not be given as it is: a control character, or
// a lone U+DC00-U+DCFF (an escape unit; NextCodePoint joins a valid pair).
bool NeedsEscape(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xDC00 && c <= 0xDCFF); }

bool HasSurrogate(std::u16string_view text) { return std::any_of(text.begin(), text.end(), IsSurrogate); }

// Formats with each text argument replaced by `change(arg)`.
template <typename Change>
std::u16string FormatChanged(std::u16string_view format, std::initializer_list<FormatArg> args, Change change) {
  std::vector<std::u16string> kept;
  std::vector<FormatArg> changed(args);
  kept.reserve(changed.size());  // never grown again: the arguments view its strings
  for (FormatArg& arg : changed) {
    if (arg.isNumber) continue;
    kept.push_back(change(arg));
    arg.text = kept.back();
  }
  return FormatText(format, changed.data(), changed.data() + changed.size());
}

// The text of a message stored as UTF-8: names that name no file lose their
// lone surrogates, and a line whose name holds a line break (or, in a compute
// line, a backslash) is escaped so that it stays one line and reads back.
std::u16string FormatStored(OutStream stream, std::u16string_view format, std::initializer_list<FormatArg> args) {
  bool plain = true;
  for (const FormatArg& arg : args) {
    plain = plain && (arg.isNumber || (!HasSurrogate(arg.text) && EscapedLineName(arg.text, arg.escape).empty()));
  }
  if (plain) return FormatText(format, args);
  bool escaped = false;
  std::u16string text = FormatChanged(format, args, [&](const FormatArg& arg) {
    std::u16string name = platform::WritableName(arg.text);
    std::u16string line = stream == OutStream::Output ? EscapedLineName(name, arg.escape) : std::u16string();
    if (line.empty()) return name;
    escaped = true;
    return line;
  });
  return escaped ? u"\\" + text : text;
}

}  // namespace

std::u16string ShownOnConsole(std::u16string_view text, bool keepsLineBreak) {
  std::u16string_view body = text;
  if (keepsLineBreak && !body.empty() && body.back() == u'\n') body.remove_suffix(1);
  // By code point: the second half of a surrogate pair is part of a character
  // (an emoji), only a lone U+DC00-U+DCFF is an escape unit.
  bool plain = true;
  for (std::size_t i = 0; i < body.size() && plain;) plain = !NeedsEscape(NextCodePoint(body, i));
  if (plain) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < body.size();) {
    std::size_t start = i;
    char32_t c = NextCodePoint(body, i);
    if (c == u'\\') {
      out += u"\\\\";
    } else if (NeedsEscape(c)) {
      unsigned byte = c & 0xFF;  // an escape unit shows the byte it stands for
      out += u"\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out.append(body.substr(start, i - start));
    }
  }
  out.append(text.substr(body.size()));
  return out;
}

std::u16string EscapedLineName(std::u16string_view name, LineEscape escape) {
  auto isLineFeed = [](char16_t c) { return c == u'\n' || c == platform::kLineFeedInName; };
  auto isReturn = [](char16_t c) { return c == u'\r' || c == platform::kCarriageReturnInName; };
  if (escape == LineEscape::None) return {};
  bool needed = false;
  for (char16_t c : name) {
    needed = needed || isLineFeed(c) || isReturn(c) || (escape == LineEscape::BackslashOrBreak && c == u'\\');
  }
  if (!needed) return {};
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

bool LockBefore(std::timed_mutex& lock, std::chrono::steady_clock::time_point deadline) {
  while (!lock.try_lock()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// Standard error writes through standard output's state when both are one file or pipe.
void ShareStateIfOneObject() {
  gErrorState = Buffers(gOutput) && Buffers(gError) && platform::OutputAndErrorShareObject() ? &gOutput : &gError;
}

}  // namespace

void SwitchStandardStreams() {
  platform::PrepareProcess();
  if (SwitchOne(gOutput)) SwitchOne(gError);
  ShareStateIfOneObject();
}

void StandardOutputReplaced() {
  std::lock_guard<std::timed_mutex> hold(gOutput.lock);
  SwitchOne(gOutput);
  ShareStateIfOneObject();
}

platform::Interrupts& HandleInterrupts() {
  // Lives as long as the process: its thread calls these until the end.
  static platform::Interrupts interrupts(
      WriteOutOnInterrupt,
      [] {
        WriteOutHeldText();
        DrawProgress();
      },
      ProgressResized);
  return interrupts;
}

bool ShowsOnConsole(OutStream stream) { return StateOf(stream).form == StreamForm::Console; }

void WriteByteOrderMarks() {
  // Only files and pipes get a mark; a stream left unswitched writes plain
  // UTF-8, which needs none. A file appended to already holds a stream that
  // began with its own mark, and one file shared by both streams gets one.
  for (OutputState* state : {&gOutput, &gError}) {
    if (state == &gError && gErrorState == &gOutput) break;
    if (state->form == StreamForm::Buffered && !state->holdsData) {
      WriteFormatted(state == &gOutput ? OutStream::Output : OutStream::Error, u"\uFEFF");
    }
  }
}

bool MarksByDefault() { return !kStoresUtf8; }

void SetWriteFailureText(std::u16string_view text) {
  gWriteFailureBytes.clear();
  if (ErrorTakesUtf16()) {
    AppendUtf16Bytes(gWriteFailureBytes, text);
  } else {
    platform::AppendTextBytes(gWriteFailureBytes, text);
  }
}

void SetOutOfMemoryText(std::u16string_view text) {
  // Encoded here, without the heap, which may be what has run out.
  const bool utf16 = ErrorTakesUtf16();
  std::size_t size = 0;
  for (char16_t unit : text) {
    if (size + 6 > sizeof gOutOfMemoryBytes) break;
    if (!utf16) {
      // The catalogue's texts are ASCII; anything else becomes "?".
      gOutOfMemoryBytes[size++] = unit < 0x80 ? static_cast<char>(unit) : '?';
      continue;
    }
    if (unit == u'\n') gOutOfMemoryBytes[size++] = '\r', gOutOfMemoryBytes[size++] = 0;
    gOutOfMemoryBytes[size++] = static_cast<char>(unit & 0xFF);
    gOutOfMemoryBytes[size++] = static_cast<char>(unit >> 8);
  }
  gOutOfMemorySize = size;
}

void FailForMemory() {
  // Allocates nothing and takes no lock: the thread that ran out may hold one.
  EraseProgressAtOnce();
  platform::WriteBytes(platform::StandardStream::Error, gOutOfMemoryBytes, gOutOfMemorySize);
  platform::QuitProcess(static_cast<int>(ExitStatus::Fatal));
}

void FlushOutput() {
  std::lock_guard<std::timed_mutex> hold(gOutput.lock);
  FlushLocked(gOutput);
}

void WriteFormatted(OutStream stream, std::u16string_view format, std::initializer_list<FormatArg> args) {
  OutputState& state = StateOf(stream);
  std::u16string text;
  if (state.form == StreamForm::Console) {
    // A terminal shows names; it must never obey them. Files and pipes get
    // every character exactly, since they are read back.
    text =
        FormatChanged(format, args, [](const FormatArg& arg) { return ShownOnConsole(arg.text, arg.keepsLineBreak); });
  } else if (kStoresUtf8 && state.form != StreamForm::Plain) {
    text = FormatStored(stream, format, args);
  } else {
    text = FormatText(format, args);
  }
  std::lock_guard<std::timed_mutex> hold(state.lock);
  WriteLocked(state, text);
}

void EndProcess(ExitStatus status) {
  // Both locks stay held: no thread can add text after the final flush.
  gOutput.lock.lock();
  FlushLocked(gOutput);
  if (gErrorState != &gOutput) {
    gError.lock.lock();
    FlushLocked(gError);
  }
  EndProgress(Clock::now() + kInterruptWait);
  platform::QuitProcess(static_cast<int>(status));
}
