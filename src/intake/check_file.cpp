#include "intake/check_file.h"

#include <vector>

#include "catalogue/messages.h"
#include "platform/text_form.h"

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Decodes exactly DigestHexChars digits at the start of `text`.
bool DecodeDigest(std::u16string_view text, std::uint8_t (&out)[DigestBytes]) {
  if (text.size() < DigestHexChars) return false;
  for (std::size_t j = 0; j < DigestBytes; ++j) {
    int high = HexValue(text[2 * j]);
    int low = HexValue(text[2 * j + 1]);
    if (high < 0 || low < 0) return false;
    out[j] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// The name of an escaped line: "\\", "\n" and "\r" only.
bool Unescape(std::u16string_view name, std::u16string* out) {
  std::u16string plain;
  plain.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != u'\\') {
      plain += name[i];
      continue;
    }
    if (++i == name.size()) return false;
    switch (name[i]) {
      case u'\\':
        plain += u'\\';
        break;
      case u'n':
        plain += platform::kLineFeedInName;
        break;
      case u'r':
        plain += platform::kCarriageReturnInName;
        break;
      default:
        return false;
    }
  }
  *out = std::move(plain);
  return true;
}

// Blanks and tabs, which GNU passes over before a line and around a tag's "=".
std::u16string_view SkipBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// "<ALGO> (<name>) = <digest>", read as GNU reads it: at most one blank before
// "(", the name up to the last ")" of the line, then "=" with any blanks and
// tabs around it, and the digest to the end. So "SHA1(<name>)= <digest>"
// (OpenSSL's) and the two mixed spellings read too. The name may be empty:
// GNU checks such a line, and its file fails to open.
bool ParseTagged(std::u16string_view line, std::uint8_t (&expected)[DigestBytes], std::u16string_view* name) {
  const std::u16string_view word = AlgorithmWord;
  if (!line.starts_with(word)) return false;
  std::u16string_view rest = line.substr(word.size());
  if (rest.starts_with(u' ')) rest.remove_prefix(1);
  if (!rest.starts_with(u'(')) return false;
  rest.remove_prefix(1);
  const std::size_t close = rest.rfind(u')');
  if (close == std::u16string_view::npos) return false;
  std::u16string_view digest = SkipBlanks(rest.substr(close + 1));
  if (!digest.starts_with(u'=')) return false;
  digest = SkipBlanks(digest.substr(1));
  if (digest.size() != DigestHexChars || !DecodeDigest(digest, expected)) return false;
  *name = rest.substr(0, close);
  return true;
}

// "<digest>", then as GNU reads it: one blank or tab, then a " " (text) or "*"
// (binary) mark when more follows it, and the name is all the rest. So a tab
// after "<digest> " starts the name, and "<digest>  " names the file " ". A "*"
// straight after the digest also starts the name (GNU refuses that line). The
// name is never empty.
bool ParseDigestFirst(std::u16string_view line, std::uint8_t (&expected)[DigestBytes], std::u16string_view* name) {
  if (!DecodeDigest(line, expected)) return false;
  std::u16string_view rest = line.substr(DigestHexChars);
  if (rest.empty() || !(IsBlank(rest.front()) || rest.front() == u'*')) return false;
  const bool separated = rest.front() != u'*';
  rest.remove_prefix(1);
  if (separated && rest.size() > 1 && (rest.front() == u' ' || rest.front() == u'*')) rest.remove_prefix(1);
  *name = rest;
  return !rest.empty();
}

}  // namespace

std::optional<CheckLine> ParseCheckLine(std::u16string_view piece) {
  CheckLine out;
  // GNU passes over blanks and tabs before the digest, the tag or the backslash.
  std::u16string_view line = SkipBlanks(WithoutLineBreak(piece));
  const bool escaped = !line.empty() && line.front() == u'\\';
  if (escaped) line.remove_prefix(1);
  std::u16string_view name;
  if (!ParseTagged(line, out.expected, &name) && !ParseDigestFirst(line, out.expected, &name)) {
    return std::nullopt;
  }
  if (escaped) {
    if (!Unescape(name, &out.name)) return std::nullopt;
  } else {
    out.name.assign(name);
  }
  return out;
}

QueuedLines QueueCheckFileLines(Pipeline& pipeline, TextInput* input, std::u16string_view label, std::uint32_t source,
                                bool silent) {
  // 128 KiB on Windows: on the heap, whatever thread reads the file.
  std::vector<char16_t> buffer(CheckLineChars);
  QueuedLines queued;
  std::u16string_view line;
  LineTest test;
  test.isChecksumLine = [](std::u16string_view read, void*) {
    return ParseCheckLine(read.substr(0, read.find(u'\0'))).has_value();
  };
  test.maxUnits = CheckLineChars - 2;
  for (;;) {
    // Joined and appended files: each line may start another encoding, or a mark.
    BeginLine(input, test);
    NextLine next = ReadNextLine(input, buffer.data(), static_cast<int>(buffer.size()), &line);
    if (next == NextLine::End) break;
    std::u16string_view piece = line.substr(0, line.find(u'\0'));
    std::optional<CheckLine> parsed;
    if (next == NextLine::TooLong || !(parsed = ParseCheckLine(piece))) {
      // The message always ends its line, also after a last line without a
      // break; a line too long shows its first units. Such a line named a file
      // that cannot be checked: the run fails.
      queued.rejected |= next == NextLine::TooLong;
      queued.malformed = true;
      if (silent) continue;
      std::u16string shown(next == NextLine::TooLong ? line : piece);
      if (shown.empty() || shown.back() != u'\n') shown += u'\n';
      WriteMessage(MessageId::UnknownFormatLine, {label, FormatArg::EchoedLine(shown)});
      continue;
    }
    auto job = std::make_unique<Job>();
    job->name = std::move(parsed->name);
    job->isCheck = true;
    job->listed = true;
    job->source = source;
    std::copy(std::begin(parsed->expected), std::end(parsed->expected), job->expected);
    PostJob(pipeline, std::move(job));
    ++queued.jobs;
  }
  return queued;
}

IntakeResult LoadCheckFile(Pipeline& pipeline, const std::u16string& fileName, std::uint32_t source, bool silent) {
  IntakeResult result = ReadIntakeFile(pipeline, fileName, [&](TextInput* input) {
    return QueueCheckFileLines(pipeline, input, InputLabel(fileName), source, silent);
  });
  if (result.readToEnd && result.jobs == 0) {
    WriteMessage(MessageId::NoChecksumLines, {InputLabel(fileName)});
    result.failed = true;
  }
  return result;
}
