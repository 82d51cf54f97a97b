// The block region: committed, page-aligned, read-write memory, taken and released whole.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace platform {

// The region's base, or an error when the system refuses; never a partial region.
Result<void*> ReserveRegion(std::uint64_t bytes);
void ReleaseRegion(void* base, std::uint64_t bytes);

// Where the block pool's region comes from; a test may stand in for the system.
class RegionService {
 public:
  virtual ~RegionService() = default;
  virtual Result<void*> Reserve(std::uint64_t bytes) = 0;  // as ReserveRegion
  virtual void Release(void* base, std::uint64_t bytes) = 0;
};

// The system's: ReserveRegion and ReleaseRegion.
inline RegionService& SystemRegions() {
  class System final : public RegionService {
    Result<void*> Reserve(std::uint64_t bytes) override { return ReserveRegion(bytes); }
    void Release(void* base, std::uint64_t bytes) override { ReleaseRegion(base, bytes); }
  };
  static System service;
  return service;
}

}  // namespace platform
