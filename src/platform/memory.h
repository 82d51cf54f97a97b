// The block region: committed, page-aligned, read-write memory, taken and released whole.
#pragma once

#include <cstdint>

namespace platform {

// Returns null when the system refuses; never a partial region.
void* ReserveRegion(std::uint64_t bytes);
void ReleaseRegion(void* base, std::uint64_t bytes);

}  // namespace platform
