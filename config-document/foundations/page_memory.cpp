#include "page_memory.h"

#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace config_document {

namespace {

// The whole mapping is advised, so that it stays one mapping that can grow where it lies;
// only its 2 MiB-aligned parts can take huge pages anyway.
void adviseHugePages([[maybe_unused]] char* begin, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  (void)::madvise(begin, size, MADV_HUGEPAGE);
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
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  adviseHugePages(data_, size);
  if (populateNow) populate(data_, size);
}

void PageMemory::grow(std::size_t size, bool populateNew) {
#ifdef MREMAP_MAYMOVE
  if (void* moved = ::mremap(data_, size_, size, MREMAP_MAYMOVE); moved != MAP_FAILED) {
    data_ = static_cast<char*>(moved);
    adviseHugePages(data_, size);
    if (populateNew) populate(data_ + size_, size - size_);
    size_ = size;
    return;
  }
#endif
  PageMemory bigger(size, populateNew);
  std::memcpy(bigger.data_, data_, size_);
  *this = std::move(bigger);
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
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
