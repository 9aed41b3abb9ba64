#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "quick_hash.h"

namespace config_document {

// The hash of a name in the update's tables.
inline std::uint64_t nameHash(std::string_view name) { return quickHash(name); }

// The slot where the search for a hash begins in a table of mask + 1 slots, a power of
// two: the hash's low bits (a hash is wider than an index on 32-bit machines).
inline std::size_t firstSlot(std::uint64_t hash, std::size_t mask) { return static_cast<std::size_t>(hash) & mask; }

// A set of 64-bit hashes of names, eight bytes a slot at most three quarters full, which
// clear() empties in time proportional to what it holds. Two names with the same hash
// count as one: a caller that takes a hash for its name must only lose time by it, never
// a name.
class NameHashSet {
 public:
  // Adds hash; false when it is in the set already.
  bool insert(std::uint64_t hash) {
    hash = hash == 0 ? 1 : hash;  // 0 marks a free slot
    if (count_ == growAt_) grow();
    std::size_t index = firstSlot(hash, mask_);
    for (std::uint64_t slot; (slot = slots_[index]) != 0; index = (index + 1) & mask_) {
      if (slot == hash) return false;
    }
    slots_[index] = hash;
    used_[count_++] = static_cast<std::uint32_t>(index);
    return true;
  }

  bool contains(std::uint64_t hash) const {
    hash = hash == 0 ? 1 : hash;
    if (count_ == 0) return false;
    for (std::size_t index = firstSlot(hash, mask_);; index = (index + 1) & mask_) {
      if (slots_[index] == hash) return true;
      if (slots_[index] == 0) return false;
    }
  }

  void clear() {
    for (std::size_t entry = 0; entry < count_; ++entry) slots_[used_[entry]] = 0;
    count_ = 0;
  }

 private:
  // Doubles the table (64 slots at first), which holds at most three quarters of its
  // slots' worth of hashes.
  void grow() {
    const std::size_t slotCount = std::max<std::size_t>(64, (mask_ + 1) * 2);
    auto slots = std::make_unique<std::uint64_t[]>(slotCount);  // zeroed: every slot free
    auto used = std::make_unique_for_overwrite<std::uint32_t[]>(slotCount / 4 * 3);
    const std::size_t mask = slotCount - 1;
    for (std::size_t entry = 0; entry < count_; ++entry) {
      const std::uint64_t hash = slots_[used_[entry]];
      std::size_t index = firstSlot(hash, mask);
      while (slots[index] != 0) index = (index + 1) & mask;
      slots[index] = hash;
      used[entry] = static_cast<std::uint32_t>(index);
    }
    slots_ = std::move(slots);
    used_ = std::move(used);
    mask_ = mask;
    growAt_ = slotCount / 4 * 3;
  }

  std::unique_ptr<std::uint64_t[]> slots_;  // mask_ + 1 of them, 0 for a free one
  std::unique_ptr<std::uint32_t[]> used_;   // the slots taken, in order, for clear() and grow()
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::size_t growAt_ = 0;  // the count at which the table grows
};

}  // namespace config_document
