#include "text/text_output.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/native_names.h"
#include "platform/text_form.h"
#include "platform/utf8.h"
#include "text/timed_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

// A held buffer goes out in one write that a stream with room takes whole
// (platform::AwaitWritable).
constexpr std::size_t kStreamBufferBytes = platform::kStreamChunkBytes;
// Buffered text is written out once its oldest byte has waited this long, so
// a long run into a log shows its lines as files finish.
constexpr auto kLongestHold = std::chrono::seconds(1);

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

// Until ShareTerminalWith: no line, and a text goes to a terminal as it is.
void NoLineToEnd(Clock::time_point /*deadline*/) {}
void NoLineToErase() {}
TerminalLine gTerminalLine{platform::WriteConsoleText, NoLineToEnd, NoLineToErase};

void FlushLocked(OutputState& state);

// Whether standard error takes UTF-16LE with CR LF (a file or pipe on
// Windows) rather than UTF-8.
bool ErrorTakesUtf16();

// Standard output that cannot take its text (a full disk, an I/O error, a
// descriptor closed at start, a reader gone away) ends the run, with
// gOutput's lock held: what standard error holds goes out first, then a
// reader gone away ends it by SIGPIPE where the platform says so, and
// anything else by the message and status -1.
[[noreturn]] void FailOutput(bool readerGone) {
  if (gErrorState != &gOutput) {
    gError.lock.lock();
    FlushLocked(gError);
  }
  gTerminalLine.end(Clock::now() + kInterruptWait);
  if (readerGone) platform::RaiseClosedReaderSignal();
  platform::WriteBytes(platform::StandardStream::Error, gWriteFailureBytes.data(), gWriteFailureBytes.size());
  platform::QuitProcess(static_cast<int>(ExitStatus::Fatal));
}

// Standard error that cannot take its text ends the run only by SIGPIPE:
// there is nowhere to say anything else.
void Emit(OutputState& state, const void* data, std::size_t size) {
  const platform::WriteOutcome outcome = platform::WriteBytes(state.target, data, size);
  if (outcome == platform::WriteOutcome::Written) return;
  const bool readerGone = outcome == platform::WriteOutcome::Closed;
  if (state.target == platform::StandardStream::Output) FailOutput(readerGone);
  if (readerGone) platform::RaiseClosedReaderSignal();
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
    case StreamForm::Console:
      gTerminalLine.writeOnConsole(state.target, text.data(), text.size());
      return;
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
      if (state.target == platform::StandardStream::Output) FailOutput(false);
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

}  // namespace

void WriteOutHeldText() {
  for (OutputState* state : {&gOutput, &gError}) {
    std::unique_lock<std::timed_mutex> hold(state->lock, std::try_to_lock);
    if (!hold.owns_lock() || state->used == 0 || Clock::now() - state->oldest < kLongestHold) continue;
    if (platform::AwaitWritable(state->target, 0)) FlushLocked(*state);
  }
}

void WriteOutBefore(Clock::time_point deadline) {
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

void ShareTerminalWith(const TerminalLine& line) { gTerminalLine = line; }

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
  gTerminalLine.eraseAtOnce();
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
    text = FormatShown(format, args);
  } else if (kStoresUtf8 && state.form != StreamForm::Plain) {
    text = FormatStored(format, args, stream == OutStream::Output);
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
  gTerminalLine.end(Clock::now() + kInterruptWait);
  platform::QuitProcess(static_cast<int>(status));
}
