#pragma once

#include <cstdint>
#include "page_memory.h"

namespace config_document {

// A hash index from keys to numbers (0 to 2^32 - 2), for keys that the caller keeps and
// compares itself: each entry stores the key's hash and its number, eight bytes in all.
// Open addressing with linear probing, at most half full; lookups and insertions take
// constant time on average, and growing rehashes from the stored hashes alone.
class NameIndex {
 public:
  // The number of the first entry with this hash for which matches(number) holds, or
  // notFound.
  template <typename Matches>
  std::uint32_t find(std::uint32_t hash, Matches matches) const {
    if (slotCount_ == 0) return notFound;
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const Slot& entry = slots()[slot];
      if (entry.numberPlusOne == 0) return notFound;
      if (entry.hash == hash && matches(entry.numberPlusOne - 1)) return entry.numberPlusOne - 1;
    }
  }

  // Adds an entry; the caller has made sure that its key is not in the index yet.
  void insert(std::uint32_t hash, std::uint32_t number);

  static constexpr std::uint32_t notFound = UINT32_MAX;

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t numberPlusOne = 0;  // 0 for a free slot
  };

  void place(Slot entry);
  Slot* slots() const { return reinterpret_cast<Slot*>(memory_.data()); }

  PageMemory memory_;  // slotCount_ slots
  std::size_t slotCount_ = 0;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace config_document
