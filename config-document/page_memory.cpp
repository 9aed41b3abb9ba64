#include "page_memory.h"

#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace config_document {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20U;

void adviseHugePages(char* begin, std::size_t size) {
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t last = (start + size) & ~(hugePage - 1);
  if (last > first) (void)::madvise(begin + (first - start), last - first, MADV_HUGEPAGE);
}

}  // namespace

PageMemory::PageMemory(std::size_t size, bool populate) : size_(size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  adviseHugePages(data_, size);
  // Older kernels refuse this; the pages are then faulted in as they are touched.
  if (populate) (void)::madvise(data_, size, MADV_POPULATE_WRITE);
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
