// Name-list reader: for any bytes and read size, the queued names are exactly
// the model's lines of at most NameLimitChars units besides the LF (longer ones
// are rejected whole), each without one U+FEFF at its start, cut at its first
// U+0000, without its LF and then one CR, empty ones dropped; in order, none twice.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "intake/name_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t readSize = fuzz::ReadSizeFrom(data[0]);
  const int failingRead = data[1] < 0xC0 ? -1 : data[1] - 0xC0;
  data += 2;
  size -= 2;

  Pipeline pipeline;
  auto owned = fuzz::OpenSource(data, size, readSize, failingRead);
  TextInput* input = owned.get();
  SkipByteOrderMark(input);
  QueueNameListLines(pipeline, input, u"L");
  std::vector<std::u16string> names;
  while (std::unique_ptr<Job> job{pipeline.board.Take()}) {
    if (job->isCheck) std::abort();
    names.push_back(job->name);
  }

  std::vector<std::u16string> expected;
  std::u16string units = fuzz::ModelUnits(data, fuzz::BytesBeforeFailure(size, readSize, failingRead));
  for (const std::u16string& line : fuzz::ModelKeptLines(units, input->readFailed)) {
    if (fuzz::TooLong(line, NameLimitChars)) continue;
    std::u16string name = line;
    if (!name.empty() && name[0] == 0xFEFF) name.erase(0, 1);
    name = fuzz::UpToZero(name);
    if (!name.empty() && name.back() == u'\n') name.pop_back();
    if (!name.empty() && name.back() == u'\r') name.pop_back();
    if (!name.empty()) expected.push_back(name);
  }
  if (names != expected) std::abort();
  return 0;
}
