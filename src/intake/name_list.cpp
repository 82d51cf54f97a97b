#include "intake/name_list.h"

#include "catalogue/messages.h"

std::size_t QueueNameListLines(Pipeline& pipeline, TextInput* input) {
  char16_t line[ListLineChars];
  std::size_t queued = 0;
  int stored;
  bool lineStart = true;
  while ((stored = ReadLinePiece(input, line, static_cast<int>(ListLineChars))) >= 0) {
    if (CutByReadFailure(input, std::u16string_view(line, static_cast<std::size_t>(stored)))) break;
    // A mark at a line start is the mark of a joined file, never part of a name.
    std::size_t first = lineStart && line[0] == kByteOrderMark ? 1 : 0;
    lineStart = line[stored - 1] == u'\n';
    std::size_t n = std::char_traits<char16_t>::length(line);  // up to the first U+0000
    if (n > 0 && line[n - 1] == u'\n') --n;
    if (n > 0 && line[n - 1] == u'\r') --n;
    if (n <= first) continue;
    auto job = std::make_unique<Job>();
    job->name.assign(line + first, n - first);
    PostJob(pipeline, std::move(job));
    ++queued;
  }
  return queued;
}

IntakeResult LoadNameList(Pipeline& pipeline, const std::u16string& listName) {
  return ReadIntakeFile(listName, [&](TextInput* input) { return QueueNameListLines(pipeline, input); });
}
