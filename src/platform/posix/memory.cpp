#include "platform/memory.h"

#include <sys/mman.h>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

// Address space the run needs beside the region: the two worker stacks, the
// hash library's context and the heap's growth while names are queued. Under
// an address-space limit (ulimit -v) a region that leaves less than this is
// refused, so that the pool asks for a smaller one or reports the lack of
// memory, rather than the run failing later where it has no way to say so.
constexpr std::uint64_t kHeadroomBytes = std::uint64_t{1024} * 1024;

bool HeadroomLeft() {
  // Inaccessible and never touched: it only tests that the mapping fits.
  void* probe = ::mmap(nullptr, kHeadroomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, kHeadroomBytes);
  return true;
}

}  // namespace

Result<void*> ReserveRegion(std::uint64_t bytes) {
  // Exactly the size asked for. Linux places an anonymous mapping of a whole
  // number of 2 MiB on a 2 MiB boundary when it can, and then transparent huge
  // pages can back it; where it does not, the region still works with small
  // pages. Pages are not touched here.
  void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return SystemError{errno, ErrorKind::Other};
  if (!HeadroomLeft()) {
    const int error = errno;
    ::munmap(base, bytes);
    return SystemError{error, ErrorKind::Other};
  }
  // Huge pages for all but the first 2 MiB: a run of one small file reads
  // into the lowest block and touches a page of it, where a huge page would
  // be zeroed whole first (about 0.1 ms of such a run). A large file pays
  // the small pages' faults once, on one block.
  constexpr std::uint64_t kSmallPagesBytes = std::uint64_t{2} * 1024 * 1024;
  if (bytes > kSmallPagesBytes) {
    ::madvise(static_cast<char*>(base) + kSmallPagesBytes, bytes - kSmallPagesBytes, MADV_HUGEPAGE);
  }
  return base;
}

void ReleaseRegion(void* base, std::uint64_t bytes) {
  if (base != nullptr) ::munmap(base, bytes);
}

}  // namespace platform
