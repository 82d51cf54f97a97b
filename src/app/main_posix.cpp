// Process start on Linux: argument bytes become UTF-16 words, losslessly.
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/native_names.h"

int main(int argc, char** argv) {
  PrepareForMemoryFailure();
  std::vector<std::u16string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(platform::DecodeNativeName(argv[i]));
  RunTool(words);
}
