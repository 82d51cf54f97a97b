#include "intake/name_list.h"

#include "catalogue/messages.h"

void QueueNameListLines(Pipeline& pipeline, TextInput* input) {
  char16_t line[ListLineChars];
  while (ReadLinePiece(input, line, static_cast<int>(ListLineChars)) >= 0) {
    std::size_t n = std::char_traits<char16_t>::length(line);  // up to the first U+0000
    if (n > 0 && line[n - 1] == u'\n') --n;
    if (n > 0 && line[n - 1] == u'\r') --n;
    if (n == 0) continue;
    auto job = std::make_unique<Job>();
    job->name.assign(line, n);
    PostJob(pipeline, std::move(job));
  }
}

void LoadNameList(Pipeline& pipeline, const std::u16string& listName) {
  TextSource source = OpenTextInput(listName);
  TextInput* input = source.input;
  if (input == nullptr) {
    WriteMessage(MessageId::NoSuchFile, {listName});
    return;
  }
  SkipByteOrderMark(input);
  QueueNameListLines(pipeline, input);
}
