#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    if ((used_.size() + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t slot = slotOf(hash);
    if (slots_[slot] == hash) return false;
    slots_[slot] = hash;
    used_.push_back(static_cast<std::uint32_t>(slot));
    return true;
  }

  bool contains(std::uint64_t hash) const {
    hash = hash == 0 ? 1 : hash;
    return !slots_.empty() && slots_[slotOf(hash)] == hash;
  }

  void clear() {
    for (const std::uint32_t slot : used_) slots_[slot] = 0;
    used_.clear();
  }

 private:
  // The slot of hash, or the free slot where it would go.
  std::size_t slotOf(std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = firstSlot(hash, mask);; index = (index + 1) & mask) {
      if (slots_[index] == 0 || slots_[index] == hash) return index;
    }
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    for (std::uint32_t& slot : used_) {
      const std::uint64_t hash = old[slot];
      slot = static_cast<std::uint32_t>(slotOf(hash));
      slots_[slot] = hash;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::vector<std::uint32_t> used_;  // the slots taken, for clear() and grow()
};

}  // namespace config_document
