// Process start on Windows: the wide words of the command line, as given.
#include <string>
#include <vector>

#include "app/entry.h"

// The run-time splits the command line into words; it must not also expand
// wildcards, since a name is passed to the file system exactly as written.
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide words are UTF-16 already");
  PrepareForMemoryFailure();
  std::vector<std::u16string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  RunTool(words);
}
