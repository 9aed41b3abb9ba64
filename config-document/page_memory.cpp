/*
 * Owns a private anonymous mapping, zero-filled by the system: the constructor maps it, a move
 * hands it on and the destructor unmaps it. A null data_ means nothing is owned.
 */
#include "page_memory.h"

#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace config_document {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20U;

void adviseHugePages([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  // Rounds the start up and the end down to 2 MiB bounds, so that only whole huge pages are
  // advised: 5 MiB from address 3 MiB gives 4 to 8 MiB.
  const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t last = (start + size) & ~(hugePage - 1);
  if (last > first) (void)::madvise(begin + (first - start), last - first, MADV_HUGEPAGE);
#endif
}

// Faults in every page at once where the system can; elsewhere they are faulted in as
// they are touched.
void populate([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  (void)::madvise(begin, size, MADV_POPULATE_WRITE);  // older kernels refuse it
#endif
}

}  // namespace

PageMemory::PageMemory(std::size_t size, bool populateNow) : size_(size) {
#ifdef MAP_ANONYMOUS
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#else
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
#endif
  // mmap reports failure as MAP_FAILED, not null; a size of 0 ends here too.
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  // Advised before populating, so that the pages faulted in next can already be huge.
  adviseHugePages(data_, size);
  if (populateNow) populate(data_, size);
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  // A self-move would otherwise unmap the memory and keep its address.
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PageMemory::~PageMemory() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace config_document
