#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "page_memory.h"

namespace config_document {

// A sequence that only grows at its end and never moves its elements: they live in
// chunks that double in size up to a limit, so that references stay valid, indexing
// takes constant time, and growing never copies.
template <typename T>
class StableVector {
 public:
  StableVector() = default;
  StableVector(const StableVector&) = delete;
  StableVector& operator=(const StableVector&) = delete;
  StableVector(StableVector&&) = delete;
  StableVector& operator=(StableVector&&) = delete;
  ~StableVector() {
    for (std::size_t index = 0; index < size_; ++index) (*this)[index].~T();
  }

  T& operator[](std::size_t index) { return *locate(index); }
  const T& operator[](std::size_t index) const { return *locate(index); }

  std::size_t size() const { return size_; }

  template <typename... Arguments>
  T& emplace_back(Arguments&&... arguments) {
    if (size_ == capacity_) addChunk();
    T* place = locate(size_);
    new (place) T(std::forward<Arguments>(arguments)...);
    ++size_;
    return *place;
  }

 private:
  static constexpr std::size_t firstChunkSize = 64;
  static constexpr std::size_t maximumDoublings = 14;  // chunks of up to a million elements
  static constexpr std::size_t largestChunkSize = firstChunkSize << maximumDoublings;
  // Elements in the chunks that are still doubling: 64 * (2^15 - 1).
  static constexpr std::size_t doublingElements = firstChunkSize * ((std::size_t{1} << (maximumDoublings + 1)) - 1);
  // Chunks up to this size are populated at once; larger ones rely on huge pages alone,
  // so that an unused end of the last chunk costs no memory.
  static constexpr std::size_t populatedBytes = std::size_t{1} << 20U;

  void addChunk() {
    const std::size_t elements = firstChunkSize << std::min(chunks_.size(), maximumDoublings);
    const std::size_t bytes = elements * sizeof(T);
    chunks_.emplace_back(bytes, bytes <= populatedBytes);
    capacity_ += elements;
  }

  T* locate(std::size_t index) const {
    std::size_t chunk = 0;
    std::size_t offset = 0;
    if (index < doublingElements) {
      chunk = static_cast<std::size_t>(std::bit_width(index / firstChunkSize + 1)) - 1;
      offset = index - firstChunkSize * ((std::size_t{1} << chunk) - 1);
    } else {
      const std::size_t beyond = index - doublingElements;
      chunk = maximumDoublings + 1 + beyond / largestChunkSize;
      offset = beyond % largestChunkSize;
    }
    return std::launder(reinterpret_cast<T*>(chunks_[chunk].data())) + offset;
  }

  std::vector<PageMemory> chunks_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace config_document
