#include "platform/file.h"

namespace platform {

// A terminal hands out bytes like any other input.
bool IsConsoleInput(FileHandle) { return false; }

}  // namespace platform
