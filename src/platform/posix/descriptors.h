// What the Linux services share: the standard descriptors, and what an
// open's errno means.
#pragma once

#include "platform/result.h"

namespace platform {

// The kind of failure an open (of a file or a folder) met, with its code.
SystemError OpenError(int error);

// Whether descriptor 0, 1 or 2 was closed when the process started (it is on
// the null device now; see PrepareProcess).
bool StandardDescriptorMissing(int fd);

}  // namespace platform
