#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probed_slots.h"
#include "quick_hash.h"

namespace config_document {

// The hash of a name in the update's tables.
inline std::uint64_t nameHash(std::string_view name) { return quickHash(name); }

// A set of 64-bit hashes of names, which clear() empties in time proportional to what it
// holds. Two names with the same hash count as one: a caller that takes a hash for its
// name must only lose time by it, never a name.
class NameHashSet {
 public:
  // Adds hash; false when it is in the set already.
  bool insert(std::uint64_t hash) {
    hash = hash == 0 ? 1 : hash;  // 0 marks a free slot
    return slots_.insertNew(hash, hash, [](std::uint64_t entry) { return entry; });
  }

  bool contains(std::uint64_t hash) const {
    hash = hash == 0 ? 1 : hash;
    return slots_.find(hash, [hash](std::uint64_t entry) { return entry == hash; }) != 0;
  }

  void clear() { slots_.clear(); }

 private:
  ProbedSlots<3> slots_;
};

}  // namespace config_document
