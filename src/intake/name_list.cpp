#include "intake/name_list.h"

#include <vector>

#include "catalogue/messages.h"

QueuedLines QueueNameListLines(Pipeline& pipeline, TextInput* input, std::u16string_view label) {
  // A name of NameLimitChars, its LF and the end: 64 KiB on Windows, more
  // than a small stack should hold.
  std::vector<char16_t> buffer(NameLimitChars + 2);
  QueuedLines queued;
  std::u16string_view line;
  for (NextLine next;
       (next = ReadNextLine(input, buffer.data(), static_cast<int>(buffer.size()), &line)) != NextLine::End;) {
    if (next == NextLine::TooLong) {
      // Never a piece of it: that would name another file.
      WriteMessage(MessageId::NameTooLong, {label});
      queued.rejected = true;
      continue;
    }
    // A mark at a line start is the mark of a joined file, never part of a
    // name: U+FEFF, or in a UTF-8 list the bytes of the UTF-16 mark, which
    // a lone mark joined before UTF-8 lines leaves there.
    if (!line.empty() && line.front() == kByteOrderMark) {
      line.remove_prefix(1);
    } else if (input->encoding == TextEncoding::Utf8 && line.starts_with(kUtf16MarkInUtf8)) {
      line.remove_prefix(kUtf16MarkInUtf8.size());
    }
    line = line.substr(0, line.find(u'\0'));
    // A name ended by NUL keeps every line break it holds.
    if (!input->zeroSeparated) line = WithoutLineBreak(line);
    if (line.empty()) continue;
    QueueComputeJob(pipeline, line, true);
    ++queued.jobs;
  }
  return queued;
}

IntakeResult LoadNameList(Pipeline& pipeline, const std::u16string& listName, bool zeroSeparated) {
  return ReadIntakeFile(
      pipeline, listName, [&](TextInput* input) { return QueueNameListLines(pipeline, input, InputLabel(listName)); },
      zeroSeparated);
}
