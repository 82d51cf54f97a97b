// Checksum-file reader. Three inputs in one target, chosen by the first byte:
// - any bytes as a checksum file, any read size, a read failure anywhere: the
//   check jobs are exactly those of the line rules applied to the model's pieces;
// - (a multiple of 4 below 0x40 or from 0xC0) records of digest and name
//   written as a compute run writes them (UTF-16LE, CR LF, a mark first) and
//   read back: every record returns whole;
// - (0x40 to 0xBF) a file joined from parts of random lines
//   (support/joined_parts.h), read at any read size from either starting
//   encoding: every checksum line put in is read, with its name and digest,
//   in order, and nothing else is. No model of the reading rule: only what
//   was put in.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "intake/check_file.h"
#include "support/joined_parts.h"
#include "platform/native_names.h"
#include "platform/text_form.h"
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

bool DigestOf(const std::u16string& text, Expected* out) {
  if (text.size() != DigestHexChars) return false;
  for (std::size_t j = 0; j < DigestBytes; ++j) {
    int high = Hex(text[2 * j]), low = Hex(text[2 * j + 1]);
    if (high < 0 || low < 0) return false;
    out->digest[j] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

// The line rules, stated plainly: blanks and tabs first are passed over, then
// an optional backslash escapes the name. Then "<ALGO>", at most one blank,
// "(", the name up to the last ")", "=" amid blanks and tabs, and the digest
// to the end (the name may be empty); or the digest, then a blank or tab, a
// " " or "*" passed over when more follows it, and the name; or the digest,
// "*" and the name. A name after the digest is never empty.
bool ApplyLineRules(std::u16string line, Expected* out) {
  if (!line.empty() && line.back() == u'\n') line.pop_back();
  if (!line.empty() && line.back() == u'\r') line.pop_back();
  line.erase(0, std::min(line.find_first_not_of(u" \t"), line.size()));
  bool escaped = !line.empty() && line[0] == u'\\';
  if (escaped) line.erase(0, 1);
  std::u16string word = AlgorithmWord, name;
  std::size_t open = line.compare(0, word.size() + 2, word + u" (") == 0 ? word.size() + 2
                     : line.compare(0, word.size() + 1, word + u"(") == 0 ? word.size() + 1
                                                                          : 0;
  std::size_t close = line.rfind(u')');
  if (open != 0 && close != std::u16string::npos && close >= open) {
    std::u16string tail = line.substr(close + 1);
    std::size_t equals = std::min(tail.find_first_not_of(u" \t"), tail.size());
    if (equals == tail.size() || tail[equals] != u'=') return false;
    std::size_t digest = std::min(tail.find_first_not_of(u" \t", equals + 1), tail.size());
    if (!DigestOf(tail.substr(digest), out)) return false;
    name = line.substr(open, close - open);
  } else {
    if (!DigestOf(line.substr(0, DigestHexChars), out)) return false;
    std::u16string rest = line.substr(DigestHexChars);
    if (rest.empty() || std::u16string(u" \t*").find(rest[0]) == std::u16string::npos) return false;
    bool mark = rest[0] != u'*' && rest.size() > 2 && (rest[1] == u' ' || rest[1] == u'*');
    name = rest.substr(mark ? 2 : 1);
    if (name.empty()) return false;
  }
  if (escaped) {
    std::u16string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] != u'\\') {
        plain += name[i];
      } else if (i + 1 < name.size() && name[i + 1] == u'\\') {
        plain += u'\\', ++i;
      } else if (i + 1 < name.size() && name[i + 1] == u'n') {
        plain += platform::kLineFeedInName, ++i;
      } else if (i + 1 < name.size() && name[i + 1] == u'r') {
        plain += platform::kCarriageReturnInName, ++i;
      } else {
        return false;
      }
    }
    name = plain;
  }
  out->name = name;
  return true;
}

// The line from `at` in UTF-16LE (CR LF folded, up to U+001A, an odd last
// byte dropped) or UTF-8 (to LF, a CR before it dropped); `next` is where the
// line after it begins, and `endMark` whether U+001A ended it.
std::u16string LineAt(const std::uint8_t* data, std::size_t size, std::size_t at, bool utf16, std::size_t* next,
                      bool* endMark) {
  auto unitAt = [&](std::size_t i) { return static_cast<char16_t>(data[i] | data[i + 1] << 8); };
  std::u16string line;
  *endMark = false;
  if (utf16) {
    while (at + 1 < size) {
      char16_t unit = unitAt(at);
      at += 2;
      if (unit == 0x1A) {
        *endMark = true;
        break;
      }
      if (unit == u'\r' && at + 1 < size && unitAt(at) == u'\n') unit = u'\n', at += 2;
      line += unit;
      if (unit == u'\n') break;
    }
  } else {
    const std::uint8_t* end = std::find(data + at, data + size, '\n');
    const bool lineFeed = end != data + size;
    std::string raw(data + at, end);
    at = static_cast<std::size_t>(end - data) + (lineFeed ? 1 : 0);
    if (lineFeed && !raw.empty() && raw.back() == '\r') raw.pop_back();
    line = platform::DecodeNativeName(raw);
    if (lineFeed) line += u'\n';
  }
  *next = at;
  return line;
}

bool ChecksumLine(const std::u16string& line) {
  Expected e;
  return !fuzz::TooLong(line, CheckLineChars - 2) && ApplyLineRules(fuzz::UpToZero(line), &e);
}

// A checksum line can be read in one encoding only: UTF-16LE when the second
// byte is zero.
bool ChecksumLineAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::size_t next;
  bool endMark;
  return ChecksumLine(LineAt(data, size, at, at + 1 < size && data[at + 1] == 0, &next, &endMark));
}

std::size_t PastZerosAndMarks(const std::uint8_t* data, std::size_t size, std::size_t at) {
  for (;;) {
    if (at < size && data[at] == 0) {
      at += 1;
    } else if (at + 1 < size && data[at] == 0xFF && data[at + 1] == 0xFE) {
      at += 2;
    } else if (at + 2 < size && data[at] == 0xEF && data[at + 1] == 0xBB && data[at + 2] == 0xBF) {
      at += 3;
    } else {
      return at;
    }
  }
}

// The UTF-16LE reading from `at`: whether it ends at the first LF byte (or
// before it), and whether a unit U+0001-U+00FF comes before that byte.
bool Utf16EndsAtFirstLf(const std::uint8_t* data, std::size_t size, std::size_t at, bool* latin) {
  *latin = false;
  const std::size_t lf = static_cast<std::size_t>(std::find(data + at, data + size, '\n') - data);
  if (lf == size || ((lf - at) % 2 == 0 && lf + 1 < size && data[lf + 1] == 0)) return true;
  for (; at + 1 < lf; at += 2) {
    const int unit = data[at] | data[at + 1] << 8;
    if (unit == 0x1A) return true;
    if (unit > 0 && unit < 0x100) *latin = true;
  }
  return false;
}

// Whether a checksum line begins after an LF byte inside the UTF-16LE reading from `at`.
bool Utf16Swallows(const std::uint8_t* data, std::size_t size, std::size_t at) {
  for (; at + 1 < size; at += 2) {
    const int unit = data[at] | data[at + 1] << 8;
    if (unit == u'\n' || unit == 0x1A) return false;
    for (std::size_t lf : {at, at + 1}) {
      if (data[lf] != '\n') continue;
      const std::size_t next = PastZerosAndMarks(data, size, lf + 1);
      if (next < size && ChecksumLineAt(data, size, next)) return true;
    }
  }
  return false;
}

// The lines of a checksum file read plainly, a line at a time. At each line
// start zero bytes and marks are passed over. A line that opens neither after
// a zero, nor after FF FE, nor with a zero second byte is UTF-8. Otherwise a
// line with a zero second byte is UTF-16LE when that reading ends at its first
// LF byte; a line that is a checksum line as its second byte says (zero:
// UTF-16LE) is read so; and any other is UTF-16LE from its first byte or from
// the zero before it, the first of them that ends at the first LF byte, else
// the first that holds a unit U+0001-U+00FF before it and no checksum line
// after an LF byte in it, else UTF-8. A UTF-16LE line folds CR LF, and U+001A
// ends the text; a UTF-8 line ends at LF, a CR before it dropped. One byte left
// is read in the encoding of a zero before it (UTF-16LE: dropped), of a mark,
// or of the line before. Without the last line when a read failed while it
// was in progress.
std::vector<std::u16string> ModelLines(const std::uint8_t* data, std::size_t size, bool utf16, bool readFailed) {
  std::vector<std::u16string> lines;
  const bool marked16 = utf16 && size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  std::size_t at = marked16 ? 2 : 0;
  bool afterFfFe = marked16, afterMark = marked16;
  for (;;) {
    bool zeros = false;
    std::size_t lastZero = size;
    for (;;) {
      const std::size_t past = PastZerosAndMarks(data, size, at);
      if (past == at) break;
      if (data[at] == 0) {
        zeros = true;
        lastZero = at;
        at += 1;
      } else {
        afterFfFe = data[at] == 0xFF;
        afterMark = true;
        lastZero = size;
        at += afterFfFe ? 2 : 3;
      }
    }
    if (at + 1 >= size) {
      // No checksum line in one byte; UTF-8 reads it, UTF-16LE drops it: the
      // encoding of a zero before it, or of a mark, or of the line before.
      if (lastZero + 1 == at) {
        utf16 = true;
      } else if (afterMark) {
        utf16 = afterFfFe;
      }
      if (!utf16 && at < size) {
        std::size_t next;
        bool endMark;
        std::u16string line = LineAt(data, size, at, false, &next, &endMark);
        if (!readFailed) lines.push_back(line);
      }
      return lines;
    }
    const bool checksum16 = data[at + 1] == 0;
    bool latin = false;
    std::size_t from = at;
    if (!checksum16 && !zeros && !afterFfFe) {
      utf16 = false;
    } else if (checksum16 && Utf16EndsAtFirstLf(data, size, at, &latin)) {
      utf16 = true;
    } else if (ChecksumLineAt(data, size, at)) {
      utf16 = checksum16;
    } else {
      std::vector<std::size_t> starts{at};
      if (lastZero + 1 == at) starts.push_back(lastZero);
      bool chosen = false;
      for (std::size_t start : starts) {
        if (!chosen && Utf16EndsAtFirstLf(data, size, start, &latin)) from = start, chosen = true;
      }
      for (std::size_t start : starts) {
        Utf16EndsAtFirstLf(data, size, start, &latin);
        if (!chosen && latin && !Utf16Swallows(data, size, start)) from = start, chosen = true;
      }
      utf16 = chosen;
    }
    afterFfFe = afterMark = false;
    std::size_t next;
    bool endMark;
    std::u16string line = LineAt(data, size, from, utf16, &next, &endMark);
    at = next;
    const bool lineFeed = !line.empty() && line.back() == u'\n';
    if (!line.empty() && (lineFeed || !readFailed)) lines.push_back(line);
    if (!lineFeed || endMark) return lines;
  }
}

std::vector<Expected> ReadBack(test_support::MemoryText owned, bool* readFailed = nullptr) {
  TextInput* input = owned.get();
  Pipeline pipeline;
  SkipByteOrderMark(input);
  QueueCheckFileLines(pipeline, input, u"F");
  std::vector<Expected> jobs;
  while (std::unique_ptr<Job> job{pipeline.board.Take()}) {
    if (!job->isCheck) std::abort();
    Expected e{job->name, {}};
    std::memcpy(e.digest, job->expected, DigestBytes);
    jobs.push_back(e);
  }
  if (readFailed != nullptr) *readFailed = input->readFailed;
  return jobs;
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
  const bool utf16 = (data[0] >> 4) % 2 == 0;  // the encoding the input starts in
  const int failingRead = data[1] < 0xC0 ? -1 : data[1] - 0xC0;
  data += 2;
  size -= 2;
  bool readFailed = false;
  test_support::MemoryText source = fuzz::OpenSource(data, size, readSize, failingRead);
  source.input->encoding = utf16 ? TextEncoding::Utf16 : TextEncoding::Utf8;
  std::vector<Expected> jobs = ReadBack(std::move(source), &readFailed);

  std::vector<Expected> expected;
  const std::size_t seen = fuzz::BytesBeforeFailure(size, readSize, failingRead);
  for (const std::u16string& line : ModelLines(data, seen, utf16, readFailed)) {
    Expected e;
    if (!fuzz::TooLong(line, CheckLineChars - 2) && ApplyLineRules(fuzz::UpToZero(line), &e)) expected.push_back(e);
  }
  if (!Same(jobs, expected)) std::abort();
}

// A name that survives a line of its own: not empty, no LF, U+0000 or U+001A
// in it, no CR at its end, and no longer than a name-list line holds.
std::u16string WritableName(std::u16string name) {
  for (char16_t& unit : name) {
    if (unit == u'\n' || unit == 0 || unit == 0x1A) unit = u'_';
  }
  if (name.size() > ListLineChars - 2) name.resize(ListLineChars - 2);
  if (!name.empty() && name.back() == u'\r') name.back() = u'_';
  if (name.empty()) name = u"_";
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

// What the joined-parts input came to, for the run's figures.
struct JoinedFigures {
  std::size_t built = 0, asserted = 0;
  ~JoinedFigures() {
    if (built != 0) std::printf("joined parts: %zu inputs built, %zu checksum lines asserted\n", built, asserted);
  }
};
JoinedFigures gJoined;

void JoinedParts(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t readSize = fuzz::ReadSizeFrom(data[0]);
  const bool utf16 = (data[0] >> 4) % 2 == 0;
  const std::uint8_t* next = data + 1;
  const std::uint8_t* end = data + size;
  test_support::JoinedOptions options;
  options.tag = AlgorithmWord;
  options.hexChars = DigestHexChars;
  test_support::JoinedFile file =
      test_support::BuildJoinedFile([&]() -> std::uint8_t { return next == end ? 0 : *next++; }, options);
  test_support::MemoryText source = test_support::MemoryInput(file.bytes, readSize);
  source.input->encoding = utf16 ? TextEncoding::Utf16 : TextEncoding::Utf8;
  std::vector<Expected> listed;
  for (const test_support::ListedLine& line : file.listed) {
    Expected e{line.name, {}};
    if (!DigestOf(std::u16string(line.hex.begin(), line.hex.end()), &e)) std::abort();
    listed.push_back(e);
  }
  std::vector<Expected> jobs = ReadBack(std::move(source));
  if (!Same(jobs, listed)) {
    std::printf("joined parts: %zu checksum lines put in, %zu read; reads of %zu from %s; %s\n", listed.size(),
                jobs.size(), readSize, utf16 ? "UTF-16" : "UTF-8", file.trace.c_str());
    for (char byte : file.bytes) std::printf("%02x", static_cast<unsigned char>(byte));
    std::printf("\n");
    std::fflush(stdout);
    std::abort();
  }
  ++gJoined.built;
  gJoined.asserted += listed.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] >= 0x40 && data[0] < 0xC0) {
    JoinedParts(data + 1, size - 1);
  } else if (data[0] % 4 == 0) {
    RoundTrip(data + 1, size - 1);
  } else {
    AnyBytes(data + 1, size - 1);
  }
  return 0;
}
