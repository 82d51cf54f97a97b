#include "platform/memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace platform {
namespace {
constexpr std::uint64_t kHugePageBytes = 2 * 1024 * 1024;
}

void* ReserveRegion(std::uint64_t bytes) {
  // Ask for one huge page more, then trim, so the region is 2 MiB-aligned and
  // transparent huge pages can back it. Pages are not touched here.
  std::uint64_t span = bytes + kHugePageBytes;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  auto aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  std::uint64_t tail = (start + span) - (aligned + bytes);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void ReleaseRegion(void* base, std::uint64_t bytes) {
  if (base != nullptr) ::munmap(base, bytes);
}

}  // namespace platform
