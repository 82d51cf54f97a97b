// Standard output sent to a file the run names (-o FILE): opened and checked
// before any work, then emptied and made standard output; from then on a
// data file that is this file does not open (IsOutputFile), since it is
// being written.
#pragma once

#include <string>

#include "platform/folder.h"
#include "platform/result.h"

namespace platform {

// Opens FILE for writing, created if need be but not yet emptied, and gives
// its identity (unknown for a device: NUL on Windows, /dev/null on Linux).
// Windows refuses device names other than NUL, as it does for reading.
Result<FileId> OpenOutputFile(const std::u16string& name);

// Empties the file OpenOutputFile opened (unless it is a device) and makes it
// standard output, in place of what the process was given.
Result<void> StartOutputFile();

// The identity of the named file, or of standard input for "-"; unknown
// when it cannot be told (it does not exist, or it is a pipe or console).
FileId IdentityOf(const std::u16string& name);

// Whether a file with this identity is the one standard output was sent to
// by StartOutputFile.
bool IsOutputFile(const FileId& id);

}  // namespace platform
