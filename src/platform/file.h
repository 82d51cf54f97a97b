// File reading by name. A directory is an open failure (IsDirectory), as is
// any other error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/result.h"

namespace platform {

// How a file's reads go. Chosen at open; a file system that refuses the chosen
// way moves the file to the next one once, and it stays there.
enum class ReadMode {
  Ordinary,    // through the system cache: text inputs, pipes, devices
  DropBehind,  // Linux: cached pages served, pages read in dropped afterwards
  Direct,      // Linux: O_DIRECT
  Unbuffered,  // Windows: FILE_FLAG_NO_BUFFERING
};

struct FileHandle {
  std::intptr_t native = -1;  // a descriptor on Linux, a HANDLE on Windows
  ReadMode mode = ReadMode::Ordinary;
  // A file opened to bypass the cache: the bytes of its size at open not yet
  // read, plus one (0: not known). A short read that reaches that size has
  // met the end, which spares the read that would only return nothing: one
  // call in four for a small file. (A file that grows just then ends where it
  // ended at open, as it may for any reader.)
  std::uint64_t leftAtOpen = 0;
  // A regular file's size when it was opened; -1 for anything else (a pipe,
  // a device, standard input), whose size is not known ahead.
  std::int64_t sizeAtOpen = -1;
  // Windows: Ctrl+Z was typed at this console input; nothing more is read from it.
  bool consoleEnded = false;
  bool IsValid() const { return native != -1; }
};

// A name read from a name list or checksum file that this platform will not
// open although it would open it from the command line: on Windows a ":"
// other than a drive's ("z:abc" is relative to drive Z's folder, "a:b" an
// alternate stream). Such a name was written elsewhere and means a file.
bool RefusedWhenListed(const std::u16string& name);

enum class FileCaching {
  Bypass,  // data files: read once, straight into aligned blocks
  Normal,  // text inputs: name lists and checksum files
};

Result<FileHandle> OpenForReading(const std::u16string& name, FileCaching caching);

// What one read gave: the bytes read, short only at the end or before a
// failure, and that failure (ReadFailed). The bytes before a failure are
// kept beside it, not dropped: a text input still hands out their lines.
struct [[nodiscard]] ReadResult {
  std::uint32_t count = 0;
  Result<void> status;
};

// Reads until `capacity` bytes are in `buffer` or the file ends, so `count`
// is short only at end of file or before a read error. Unless the mode is
// Ordinary, `buffer` and `capacity` must be page-aligned. May change
// `file.mode` for the rest of the file.
ReadResult ReadFully(FileHandle& file, void* buffer, std::uint32_t capacity);

// Reads what the file has for now: waits for the first byte, then returns
// what is there, up to `capacity`; 0 only at its end (or with a failure). A
// pipe or a console gives its bytes as they arrive, so text read through it
// can be acted on line by line. For text inputs (ReadMode::Ordinary).
ReadResult ReadSome(FileHandle& file, void* buffer, std::uint32_t capacity);

void CloseFile(FileHandle file);

// A second read in flight. The system reads ahead of cached reads, but not of
// reads that bypass its cache (Direct, Unbuffered): for those, a second reader
// keeps the disk busy while the first block is hashed. It reads through a
// second handle by positions of its own.
inline bool WantsSecondReader(ReadMode mode) { return mode == ReadMode::Direct || mode == ReadMode::Unbuffered; }

// A handle for the second reader of `file`: on Windows one of its own (the
// reads of one synchronous handle go one at a time), on Linux the same
// descriptor. An error when the system gives none. Given back with
// CloseSecondHandle, before `file` is closed.
Result<FileHandle> OpenSecondHandle(const FileHandle& file);
void CloseSecondHandle(FileHandle second);

// Reads from `offset` until `capacity` bytes are in `buffer` or a read gives
// nothing, and returns the count. It never changes the handle or its mode: a
// read the mode refuses is an error of kind Refused, for the caller to make
// again through ReadFully; any other is ReadFailed (the bytes before it are
// not counted: the caller ends the file there). Where ReadFully goes on
// afterwards is not defined: SeekFile first. `buffer`, `capacity` and
// `offset` must be aligned as for ReadFully.
Result<std::uint32_t> ReadFullyAt(const FileHandle& file, std::uint64_t offset, void* buffer, std::uint32_t capacity);

// Where the next ReadFully starts.
Result<void> SeekFile(FileHandle& file, std::uint64_t offset);

// Standard input as a readable handle; never closed.
FileHandle StandardInput();

// A console's input: it delivers typed characters as UTF-16, whatever the
// console's code page, so no byte encoding needs to be told apart. A Linux
// terminal delivers bytes and is no such input.
bool IsConsoleInput(FileHandle file);

// Where reads of an open file go; a test may stand in for the system.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual ReadResult Read(FileHandle& file, void* buffer, std::uint32_t capacity) = 0;  // as ReadFully
  // As ReadSome; a full read is one answer it may give.
  virtual ReadResult ReadSome(FileHandle& file, void* buffer, std::uint32_t capacity) {
    return Read(file, buffer, capacity);
  }
};

// Opening and closing as well, and the second reader's calls, for the reader thread.
class FileService : public ByteSource {
 public:
  virtual Result<FileHandle> Open(const std::u16string& name, FileCaching caching) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual Result<FileHandle> OpenSecond(const FileHandle& file) = 0;  // as OpenSecondHandle
  virtual void CloseSecond(FileHandle second) = 0;
  virtual Result<std::uint32_t> ReadAt(const FileHandle& file, std::uint64_t offset, void* buffer,
                                       std::uint32_t capacity) = 0;
  virtual Result<void> Seek(FileHandle& file, std::uint64_t offset) = 0;
};

// The system's: OpenForReading, ReadFully, CloseFile and the calls above.
inline FileService& SystemFiles() {
  class System final : public FileService {
    ReadResult Read(FileHandle& file, void* buffer, std::uint32_t capacity) override {
      return ReadFully(file, buffer, capacity);
    }
    ReadResult ReadSome(FileHandle& file, void* buffer, std::uint32_t capacity) override {
      return platform::ReadSome(file, buffer, capacity);
    }
    Result<FileHandle> Open(const std::u16string& name, FileCaching caching) override {
      return OpenForReading(name, caching);
    }
    void Close(FileHandle file) override { CloseFile(file); }
    Result<FileHandle> OpenSecond(const FileHandle& file) override { return OpenSecondHandle(file); }
    void CloseSecond(FileHandle second) override { CloseSecondHandle(second); }
    Result<std::uint32_t> ReadAt(const FileHandle& file, std::uint64_t offset, void* buffer,
                                 std::uint32_t capacity) override {
      return ReadFullyAt(file, offset, buffer, capacity);
    }
    Result<void> Seek(FileHandle& file, std::uint64_t offset) override { return SeekFile(file, offset); }
  };
  static System service;
  return service;
}

// An open file, closed through the service that opened it when it goes out
// of scope. One held without a service (standard input, a handle lent by
// another) stays open.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(FileHandle file, FileService* closer = nullptr) : file_(file), closer_(closer) {}
  OwnedFile(OwnedFile&& other) noexcept
      : file_(std::exchange(other.file_, FileHandle{})), closer_(std::exchange(other.closer_, nullptr)) {}
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    std::swap(file_, other.file_);
    std::swap(closer_, other.closer_);
    return *this;
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() {
    if (closer_ != nullptr && file_.IsValid()) closer_->Close(file_);
  }

  FileHandle& Get() { return file_; }
  const FileHandle& Get() const { return file_; }
  bool IsValid() const { return file_.IsValid(); }

 private:
  FileHandle file_;
  FileService* closer_ = nullptr;
};

}  // namespace platform
