#include "platform/memory.h"

#include "platform/win32/windows_api.h"

namespace platform {

Result<void*> ReserveRegion(std::uint64_t bytes) {
  // VirtualAlloc hands out whole, allocation-granularity-aligned regions, so
  // the blocks carved from it meet the alignment that unbuffered reads need.
  if (bytes > static_cast<std::uint64_t>(static_cast<SIZE_T>(-1))) return SystemError{ERROR_NOT_ENOUGH_MEMORY};
  void* base = ::VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (base == nullptr) return SystemError{::GetLastError()};
  return base;
}

void ReleaseRegion(void* base, std::uint64_t) {
  // MEM_RELEASE takes the whole region back and demands a size of 0.
  if (base != nullptr) ::VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace platform
