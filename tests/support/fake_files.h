// A file service over files held in memory, each able to fail at a chosen read.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"

namespace test_support {

struct FakeFile {
  std::string content;
  int failingRead = -1;  // index of the read that fails, or -1
  std::size_t position = 0;
  int reads = 0;
};

struct FakeFiles final : platform::FileService {
  std::map<std::u16string, FakeFile> files;  // a name not here fails to open
  std::vector<FakeFile*> opened;             // by handle
  int openCount = 0;                         // opened and not yet closed

  platform::FileHandle Open(const std::u16string& name, platform::FileCaching) override {
    auto found = files.find(name);
    if (found == files.end()) return platform::FailedOpen(platform::OpenFailure::Missing);
    found->second.position = 0;  // every open reads from the start
    found->second.reads = 0;
    opened.push_back(&found->second);
    ++openCount;
    return platform::FileHandle{static_cast<std::intptr_t>(opened.size() - 1)};
  }

  platform::ReadResult Read(platform::FileHandle& file, void* buffer, std::uint32_t capacity) override {
    FakeFile& f = *opened[static_cast<std::size_t>(file.native)];
    if (f.reads++ == f.failingRead) return {0, true};
    std::size_t n = std::min<std::size_t>(capacity, f.content.size() - f.position);
    std::memcpy(buffer, f.content.data() + f.position, n);
    f.position += n;
    return {static_cast<std::uint32_t>(n), false};
  }

  void Close(platform::FileHandle) override { --openCount; }
};

}  // namespace test_support
