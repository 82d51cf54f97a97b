#include "platform/windows_reads.h"

namespace platform {
namespace {

constexpr char16_t kEndOfText = 0x001A;  // Ctrl+Z

// The waits for a non-blocking pipe: 1 ms, doubling to 50 ms.
struct PipeWait {
  std::uint32_t next = kFirstPipeWaitMillis;
  std::uint32_t Millis() {
    std::uint32_t now = next;
    next = next * 2 < kLongestPipeWaitMillis ? next * 2 : kLongestPipeWaitMillis;
    return now;
  }
};

bool IsPipe(ObjectKind kind) { return kind == ObjectKind::NamedPipe || kind == ObjectKind::OtherPipe; }

ReadResult ReadFileObject(FileHandle& file, ObjectKind kind, WindowsReadCalls& calls, unsigned char* out,
                          std::uint32_t capacity, bool untilFull) {
  std::uint32_t done = 0;
  PipeWait wait;
  while (done < capacity) {
    const ReadCall read = calls.ReadBytes(file, out + done, capacity - done);
    if (read.failed) {
      const std::uint32_t error = read.error;
      // A message-mode pipe hands a long message over in parts: this read
      // gave one, the rest follows.
      if (error == kErrorMoreData && IsPipe(kind)) {
        done += read.count;
        wait = PipeWait{};
        if (!untilFull) break;
        continue;
      }
      // A pipe whose writer has gone away, or whose server has flushed and
      // disconnected, has simply ended.
      if (error == kErrorBrokenPipe || error == kErrorPipeNotConnected || error == kErrorHandleEof) break;
      // A non-blocking pipe with nothing yet: its writer is still there.
      if (error == kErrorNoData && IsPipe(kind)) {
        calls.Pause(wait.Millis());
        continue;
      }
      // The volume refuses uncached reads, or an uncached read where a short
      // one left the position unaligned: go on through the cache, for the
      // rest of the file, from where this read began.
      if (RefusesUncached(file.mode, error) && calls.ReopenCached(file)) {
        file.mode = ReadMode::Ordinary;
        continue;
      }
      // Another program holds a lock on the bytes: the file is in use.
      const ErrorKind why = error == kErrorLockViolation ? ErrorKind::InUse : ErrorKind::ReadFailed;
      return {done, SystemError{error, why}};
    }
    const std::uint32_t got = read.count;
    done += got;
    if (got == 0) {
      // On a true pipe a writer may send an empty message; its end comes as
      // an error above. Anything else that reads nothing has ended.
      if (kind == ObjectKind::NamedPipe) continue;
      break;
    }
    wait = PipeWait{};
    if (!untilFull) break;
    if (kind == ObjectKind::Disk && file.leftAtOpen != 0) {
      // A read past the size at open (the file has grown) leaves the end to
      // the read that returns nothing.
      file.leftAtOpen = got < file.leftAtOpen ? file.leftAtOpen - got : 0;
      // Only nothing read means the end; a short read that reaches the size
      // known at open has met it, and spares that read.
      if (file.leftAtOpen == 1) break;
    }
  }
  return {done, {}};
}

// A console hands out what has been typed, a line at a time, as UTF-16
// characters; they are passed on as UTF-16LE bytes, so the text reader
// treats them exactly as a file's. A full read goes on until the buffer is
// full, and ReadSome's ends after the first line; either ends at Ctrl+Z,
// which ends the input: what comes from it on is neither handed out nor
// read again (another read would wait for typing that nobody means to do).
ReadResult ReadConsoleObject(FileHandle& file, WindowsReadCalls& calls, unsigned char* out, std::uint32_t capacity,
                             bool untilFull) {
  char16_t units[kConsolePieceUnits];
  std::uint32_t done = 0;
  // Whole characters only: a capacity with an odd last byte leaves it unfilled.
  while (!file.consoleEnded && capacity - done >= 2) {
    std::uint32_t want = (capacity - done) / 2;
    if (want > kConsolePieceUnits) want = kConsolePieceUnits;
    const ReadCall read = calls.ReadUnits(file, units, want);
    if (read.error == kErrorOperationAborted && (read.failed || read.count == 0)) {
      // Ctrl+C: the control handler ends the run a moment later, with what
      // has been typed left unread. Never the end of the input: if no
      // handler comes, the read was cancelled, and it failed.
      calls.Pause(kInterruptWaitMillis);
      return {done, SystemError{read.error, ErrorKind::ReadFailed}};
    }
    if (read.failed) return {done, SystemError{read.error, ErrorKind::ReadFailed}};
    if (read.count == 0) break;  // a console that has closed
    for (std::uint32_t i = 0; i < read.count; ++i) {
      if (units[i] == kEndOfText) {
        file.consoleEnded = true;
        break;
      }
      out[done++] = static_cast<unsigned char>(units[i] & 0xFF);
      out[done++] = static_cast<unsigned char>(units[i] >> 8);
    }
    if (!untilFull) break;
  }
  return {done, {}};
}

}  // namespace

ReadResult ReadWindowsObject(FileHandle& file, ObjectKind kind, WindowsReadCalls& calls, void* buffer,
                             std::uint32_t capacity, bool untilFull) {
  auto* out = static_cast<unsigned char*>(buffer);
  if (kind == ObjectKind::ConsoleInput) return ReadConsoleObject(file, calls, out, capacity, untilFull);
  return ReadFileObject(file, kind, calls, out, capacity, untilFull);
}

bool OutputAndErrorAreOneFile(WindowsStreamPairCalls& calls) {
  if (calls.SameObject().value_or(false)) return true;
  if (!calls.IsDiskFile(StandardStream::Output) || !calls.IsDiskFile(StandardStream::Error)) return false;
  return calls.SameFileId().value_or(false);
}

WriteOutcome WriteWindowsObject(std::intptr_t handle, bool isPipe, WindowsWriteCalls& calls, const void* data,
                                std::size_t size) {
  // Large writes go out in pieces: a DWORD count.
  constexpr std::size_t kPiece = 1u << 30;
  const auto* p = static_cast<const unsigned char*>(data);
  PipeWait wait;
  while (size != 0) {
    Result<std::uint32_t> written = calls.Write(handle, p, static_cast<std::uint32_t>(size < kPiece ? size : kPiece));
    if (!written) {
      const std::int64_t error = written.error().code;
      // A reader that went away, which ends the run. On a pipe every failure
      // but a bad handle means the reader is gone, whichever code the system
      // picks for it.
      bool closed = error == kErrorNoData || error == kErrorBrokenPipe || error == kErrorPipeNotConnected ||
                    (isPipe && error != kErrorInvalidHandle && error != kErrorAccessDenied);
      return closed ? WriteOutcome::Closed : WriteOutcome::Failed;
    }
    const std::uint32_t put = *written;
    if (put == 0) {
      // A full non-blocking pipe takes nothing and says so with success.
      if (!isPipe) return WriteOutcome::Failed;
      calls.Pause(wait.Millis());
      continue;
    }
    wait = PipeWait{};
    p += put;
    size -= put;
  }
  return WriteOutcome::Written;
}

}  // namespace platform
