// Checksum-file reader. Two inputs in one target, chosen by the first byte:
// - any bytes as a checksum file, any read size, a read failure anywhere: the
//   check jobs are exactly those of the line rules applied to the model's pieces;
// - records of digest and name written as a compute run writes them (UTF-16LE,
//   CR LF, a mark first) and read back: every record returns whole.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "intake/check_file.h"
#include "text/text_output.h"

namespace {

struct Expected {
  std::u16string name;
  std::uint8_t digest[DigestBytes];
};

int Hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The line rules, stated plainly: digits, blanks and tabs, an optional "*", the name.
bool ApplyLineRules(std::u16string line, Expected* out) {
  if (line.size() < CheckLineMinChars) return false;
  for (std::size_t j = 0; j < DigestBytes; ++j) {
    int high = Hex(line[2 * j]), low = Hex(line[2 * j + 1]);
    if (high < 0 || low < 0) return false;
    out->digest[j] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (line.back() == u'\n') line.pop_back();
  if (line.back() == u'\r') line.pop_back();
  std::size_t start = line.find_first_not_of(u" \t", DigestHexChars);
  if (line.size() <= DigestHexChars || start == std::u16string::npos) return false;
  if (line[start] == u'*') ++start;
  out->name = line.substr(start);
  return true;
}

std::vector<Expected> ReadBack(std::unique_ptr<TextInput> owned, bool* readFailed = nullptr) {
  TextInput* input = owned.get();
  Pipeline pipeline;
  SkipByteOrderMark(input);
  QueueCheckFileLines(pipeline, input, u"F");
  std::vector<Expected> jobs;
  while (std::unique_ptr<Job> job{TakeJob(pipeline)}) {
    if (job->isCheck != 1 || job->hashHandle != nullptr) std::abort();
    Expected e{job->name, {}};
    std::memcpy(e.digest, job->expected, DigestBytes);
    jobs.push_back(e);
  }
  if (readFailed != nullptr) *readFailed = input->readFailed;
  return jobs;
}

// The reader takes one U+FEFF off the start of every line (the mark of a
// joined file) before it reads the line.
std::u16string WithoutLineMarks(const std::u16string& units) {
  std::u16string out;
  bool lineStart = true;
  for (char16_t unit : units) {
    if (lineStart && unit == 0xFEFF) {
      lineStart = false;
      continue;
    }
    lineStart = unit == u'\n';
    out += unit;
  }
  return out;
}

bool Same(const std::vector<Expected>& a, const std::vector<Expected>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || std::memcmp(a[i].digest, b[i].digest, DigestBytes) != 0) return false;
  }
  return true;
}

void AnyBytes(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const std::size_t readSize = fuzz::ReadSizeFrom(data[0]);
  const int failingRead = data[1] < 0xC0 ? -1 : data[1] - 0xC0;
  data += 2;
  size -= 2;
  bool readFailed = false;
  std::vector<Expected> jobs = ReadBack(fuzz::OpenSource(data, size, readSize, failingRead), &readFailed);

  std::vector<Expected> expected;
  std::u16string units =
      WithoutLineMarks(fuzz::ModelUnits(data, fuzz::BytesBeforeFailure(size, readSize, failingRead)));
  for (const std::u16string& piece : fuzz::ModelKeptPieces(units, CheckLineChars, readFailed)) {
    Expected e;
    if (ApplyLineRules(fuzz::UpToZero(piece), &e)) expected.push_back(e);
  }
  if (!Same(jobs, expected)) std::abort();
}

// A name that survives a line of its own: no LF, U+0000 or U+001A in it, no CR
// at its end, and short enough that digest, " *", name and LF fit one piece.
std::u16string WritableName(std::u16string name) {
  for (char16_t& unit : name) {
    if (unit == u'\n' || unit == 0 || unit == 0x1A) unit = u'_';
  }
  if (name.size() > ListLineChars - 2) name.resize(ListLineChars - 2);
  if (!name.empty() && name.back() == u'\r') name.back() = u'_';
  return name;
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  std::vector<Expected> records;
  std::u16string written = u"\uFEFF";
  while (size >= DigestBytes + 1) {
    Expected e;
    std::memcpy(e.digest, data, DigestBytes);
    std::size_t units = std::min<std::size_t>(data[DigestBytes], (size - DigestBytes - 1) / 2);
    const std::uint8_t* name = data + DigestBytes + 1;
    for (std::size_t i = 0; i < units; ++i) e.name += static_cast<char16_t>(name[2 * i] | name[2 * i + 1] << 8);
    e.name = WritableName(e.name);
    std::u16string hex;
    for (std::uint8_t byte : e.digest) {
      hex += u"0123456789abcdef"[byte >> 4];
      hex += u"0123456789abcdef"[byte & 15];
    }
    written += FormatText(u"%s *%s\n", {hex, e.name});  // the DigestLine format
    records.push_back(e);
    data += DigestBytes + 1 + 2 * units;
    size -= DigestBytes + 1 + 2 * units;
  }
  // The byte form of a redirected output stream: UTF-16LE, each LF as CR LF.
  std::string bytes;
  for (char16_t unit : written) {
    if (unit == u'\n') {
      bytes += '\r';
      bytes += '\0';
    }
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!Same(ReadBack(fuzz::OpenSource(raw, bytes.size(), kTextReadBytes, -1)), records)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 4 == 0) {
    RoundTrip(data + 1, size - 1);
  } else {
    AnyBytes(data + 1, size - 1);
  }
  return 0;
}
