#pragma once

#include <cstddef>

namespace config_document {

// A zero-filled block of memory mapped straight from the kernel, for the large buffers of
// a load. The whole 2 MiB pages inside it are backed with huge pages where the kernel
// allows, and a block that will be filled anyway can be populated at once: both spare
// most of the page faults that filling it would otherwise take one 4 KiB page at a time,
// which is much of the cost of a load on machines where a fault is expensive. Throws
// std::bad_alloc when the memory cannot be had.
class PageMemory {
 public:
  PageMemory() = default;
  PageMemory(std::size_t size, bool populate);
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  ~PageMemory();

  // Makes the block size bytes long (more than now), keeping its bytes, which may move:
  // the pages are remapped, not copied, where the system can. The new pages are zero,
  // and populated when populateNew.
  void grow(std::size_t size, bool populateNew);

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace config_document
