#include "intake/check_file.h"

#include "catalogue/messages.h"

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

bool ParseCheckLine(std::u16string_view piece, CheckLine* out) {
  std::size_t n = piece.size();
  if (n < CheckLineMinChars) return false;
  for (std::size_t j = 0; j < DigestBytes; ++j) {
    int high = HexValue(piece[2 * j]);
    int low = HexValue(piece[2 * j + 1]);
    if (high < 0 || low < 0) return false;
    out->expected[j] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (piece[n - 1] == u'\n') --n;
  if (piece[n - 1] == u'\r') --n;
  if (n <= DigestHexChars) return false;
  std::size_t i = DigestHexChars;
  while (i < n && (piece[i] == u' ' || piece[i] == u'\t')) ++i;
  if (i == n) return false;
  if (piece[i] == u'*') ++i;
  out->name = piece.substr(i, n - i);
  return true;
}

std::size_t QueueCheckFileLines(Pipeline& pipeline, TextInput* input, std::u16string_view label) {
  char16_t line[CheckLineChars];
  std::size_t queued = 0;
  int stored;
  bool lineStart = true;
  for (;;) {
    // A mark at the start of a line is the mark of a joined or appended file:
    // taken off before the line is read, it counts toward nothing.
    if (lineStart) {
      int unit = ReadUnit(input);
      if (unit != kByteOrderMark && unit != kEndOfInput) UnreadUnit(input, static_cast<char16_t>(unit));
    }
    stored = ReadLinePiece(input, line, static_cast<int>(CheckLineChars));
    if (stored < 0) break;
    lineStart = line[stored - 1] == u'\n';
    if (CutByReadFailure(input, std::u16string_view(line, static_cast<std::size_t>(stored)))) break;
    std::u16string_view piece(line, std::char_traits<char16_t>::length(line));
    CheckLine parsed;
    if (!ParseCheckLine(piece, &parsed)) {
      WriteMessage(MessageId::UnknownFormatLine, {label, FormatArg::EchoedLine(piece)});
      continue;
    }
    auto job = std::make_unique<Job>();
    job->name.assign(parsed.name);
    job->isCheck = 1;
    std::copy(std::begin(parsed.expected), std::end(parsed.expected), job->expected);
    PostJob(pipeline, std::move(job));
    ++queued;
  }
  return queued;
}

IntakeResult LoadCheckFile(Pipeline& pipeline, const std::u16string& fileName) {
  return ReadIntakeFile(fileName, [&](TextInput* input) {
    return QueueCheckFileLines(pipeline, input, InputLabel(fileName));
  });
}
