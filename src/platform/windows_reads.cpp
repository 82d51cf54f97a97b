#include "platform/windows_reads.h"

namespace platform {
namespace {

constexpr char16_t kEndOfText = 0x001A;  // Ctrl+Z

bool ReadFileObject(FileHandle& file, ObjectKind kind, const WindowsReadCalls& calls, unsigned char* out,
                    std::uint32_t capacity, std::uint32_t* count) {
  std::uint32_t done = 0;
  while (done < capacity) {
    std::uint32_t got = 0;
    std::uint32_t error = calls.readFile(file, out + done, capacity - done, &got);
    if (error != 0) {
      // A pipe whose writer has gone away, or whose server has flushed and
      // disconnected, has simply ended.
      if (error == kErrorBrokenPipe || error == kErrorPipeNotConnected || error == kErrorHandleEof) break;
      // The volume refuses uncached reads: go on through the cache, for the
      // rest of the file, from where this read began.
      if (RefusesUncached(file.mode, error) && calls.reopenCached(file)) {
        file.mode = ReadMode::Ordinary;
        continue;
      }
      *count = done;
      return false;
    }
    done += got;
    if (got == 0) {
      // On a true pipe a writer may send an empty message; its end comes as
      // an error above. Anything else that reads nothing has ended.
      if (kind == ObjectKind::NamedPipe) continue;
      break;
    }
    // Pipes and devices hand out what they have; a file reads short only at
    // its end, and asking again there would start an uncached read at an
    // unaligned offset, which the system refuses.
    if (kind == ObjectKind::Disk && done < capacity) break;
  }
  *count = done;
  return true;
}

// A console hands out what has been typed, a line at a time, as UTF-16
// characters; they are passed on as UTF-16LE bytes, so the text reader
// treats them exactly as a file's. Reading goes on until the buffer is full,
// since the text reader takes a short read for the end of its source; the
// one exception is Ctrl+Z: the piece that brings U+001A ends the reading,
// since the text reader stops there anyway and another read would wait for
// typing that nobody means to do. Nothing is read after that piece.
bool ReadConsoleObject(FileHandle& file, const WindowsReadCalls& calls, unsigned char* out,
                       std::uint32_t capacity, std::uint32_t* count) {
  char16_t units[kConsolePieceUnits];
  std::uint32_t done = 0;
  // Whole characters only: a capacity with an odd last byte leaves it unfilled.
  while (capacity - done >= 2) {
    std::uint32_t want = (capacity - done) / 2;
    if (want > kConsolePieceUnits) want = kConsolePieceUnits;
    std::uint32_t got = 0;
    std::uint32_t error = calls.readConsole(file, units, want, &got);
    if (error != 0) {
      *count = done;
      return false;
    }
    if (got == 0) break;  // Ctrl+C, or a console that has closed
    bool ended = false;
    for (std::uint32_t i = 0; i < got; ++i) {
      out[done++] = static_cast<unsigned char>(units[i] & 0xFF);
      out[done++] = static_cast<unsigned char>(units[i] >> 8);
      if (units[i] == kEndOfText) ended = true;
    }
    if (ended) break;
  }
  *count = done;
  return true;
}

}  // namespace

bool ReadWindowsObject(FileHandle& file, ObjectKind kind, const WindowsReadCalls& calls, void* buffer,
                       std::uint32_t capacity, std::uint32_t* count) {
  *count = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  if (kind == ObjectKind::ConsoleInput) return ReadConsoleObject(file, calls, out, capacity, count);
  return ReadFileObject(file, kind, calls, out, capacity, count);
}

}  // namespace platform
