// A file service over files held in memory, each able to fail at a chosen read.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace test_support {

struct FakeFile {
  std::string content;
  int failingRead = -1;  // index of the read that fails, or -1
  // Read as a file that bypasses the cache (its size known at open) when not
  // Ordinary; Direct brings in the second reader, whose positional reads
  // count apart.
  platform::ReadMode mode = platform::ReadMode::Ordinary;
  int failingReadAt = -1;  // index of the positional read that fails, or -1
  int refusedReadAt = -1;  // index of the positional read that the mode refuses, or -1
  std::size_t position = 0;
  int reads = 0;
  int readsAt = 0;
  platform::ErrorKind failureKind = platform::ErrorKind::ReadFailed;  // of the failing reads
};

// Safe for the reader and the second reader at once.
struct FakeFiles final : platform::FileService {
  std::map<std::u16string, FakeFile> files;  // a name not here fails to open
  std::vector<FakeFile*> opened;             // by handle
  int openCount = 0;                         // opened and not yet closed
  std::set<std::thread::id> openers;         // the threads that opened a file
  int openLimit = -1;                        // opens fail for want of a descriptor at this many (-1: never)
  int secondCount = 0;                       // second handles not yet closed
  std::mutex mutex;

  platform::Result<platform::FileHandle> Open(const std::u16string& name, platform::FileCaching) override {
    std::lock_guard<std::mutex> hold(mutex);
    auto found = files.find(name);
    if (found == files.end()) return platform::SystemError{2, platform::ErrorKind::Missing};
    if (openCount == openLimit) return platform::SystemError{24, platform::ErrorKind::TooManyOpen};  // EMFILE
    FakeFile& f = found->second;
    f.position = 0;  // every open reads from the start
    f.reads = 0;
    f.readsAt = 0;
    opened.push_back(&f);
    openers.insert(std::this_thread::get_id());
    ++openCount;
    platform::FileHandle file{static_cast<std::intptr_t>(opened.size() - 1), f.mode};
    if (f.mode != platform::ReadMode::Ordinary) file.leftAtOpen = f.content.size() + 1;
    return file;
  }

  platform::ReadResult Read(platform::FileHandle& file, void* buffer, std::uint32_t capacity) override {
    std::lock_guard<std::mutex> hold(mutex);
    FakeFile& f = *opened[static_cast<std::size_t>(file.native)];
    if (f.reads++ == f.failingRead) return {0, ReadFailure(f)};
    std::size_t n = std::min<std::size_t>(capacity, f.content.size() - std::min(f.position, f.content.size()));
    std::memcpy(buffer, f.content.data() + f.position, n);
    f.position += n;
    if (file.leftAtOpen != 0) file.leftAtOpen = n < file.leftAtOpen ? file.leftAtOpen - n : 0;
    return {static_cast<std::uint32_t>(n), {}};
  }

  void Close(platform::FileHandle) override {
    std::lock_guard<std::mutex> hold(mutex);
    --openCount;
  }

  platform::Result<platform::FileHandle> OpenSecond(const platform::FileHandle& file) override {
    std::lock_guard<std::mutex> hold(mutex);
    ++secondCount;
    return file;
  }

  void CloseSecond(platform::FileHandle) override {
    std::lock_guard<std::mutex> hold(mutex);
    --secondCount;
  }

  platform::Result<std::uint32_t> ReadAt(const platform::FileHandle& file, std::uint64_t offset, void* buffer,
                                         std::uint32_t capacity) override {
    std::lock_guard<std::mutex> hold(mutex);
    FakeFile& f = *opened[static_cast<std::size_t>(file.native)];
    const int index = f.readsAt++;
    if (index == f.failingReadAt) return ReadFailure(f);
    if (index == f.refusedReadAt) return platform::SystemError{22, platform::ErrorKind::Refused};
    std::size_t from = std::min<std::size_t>(offset, f.content.size());
    std::size_t n = std::min<std::size_t>(capacity, f.content.size() - from);
    std::memcpy(buffer, f.content.data() + from, n);
    return static_cast<std::uint32_t>(n);
  }

  platform::Result<void> Seek(platform::FileHandle& file, std::uint64_t offset) override {
    std::lock_guard<std::mutex> hold(mutex);
    opened[static_cast<std::size_t>(file.native)]->position = offset;
    return {};
  }

  static platform::SystemError ReadFailure(const FakeFile& f) { return {5, f.failureKind}; }  // EIO
};

}  // namespace test_support
