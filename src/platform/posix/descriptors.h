// What the Linux services share about the standard descriptors.
#pragma once

namespace platform {

// Whether descriptor 0, 1 or 2 was closed when the process started (it is on
// the null device now; see PrepareProcess).
bool StandardDescriptorMissing(int fd);

}  // namespace platform
