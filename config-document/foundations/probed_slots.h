#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "page_memory.h"

namespace config_document {

// The one hash table of the library: open addressing over 64-bit slots, 0 for a free
// one, probed linearly from the slot that the low bits of an entry's hash choose. An
// entry is what its user packs into the 64 bits (a hash; a tag and a position; a hash
// and a number), never 0; keys stay with the user, who compares them in matches. The
// table is at most quartersFull quarters full and doubles when it would hold more,
// finding each entry's hash again with the user's hashOf; the new slots are had before
// the old ones are let go, so a table whose growth fails stays as it was. A large new
// table's memory is mapped zero from the kernel and populated at once, so it costs
// neither a pass to zero it nor a page fault for every few of its slots.
template <unsigned quartersFull>
class ProbedSlots {
  static_assert(quartersFull >= 1 && quartersFull <= 3);

 public:
  // The first entry for which matches(entry) holds, searching from where hash begins, or
  // 0 when a free slot comes first.
  template <typename Matches>
  std::uint64_t find(std::uint64_t hash, Matches matches) const {
    if (count_ == 0) return 0;
    for (std::size_t index = firstSlot(hash);; index = (index + 1) & mask_) {
      const std::uint64_t entry = slots()[index];
      if (entry == 0 || matches(entry)) return entry;
    }
  }

  // Adds entry, which no entry of the table matches, at the first free slot from where
  // hash begins; gives that slot's number.
  template <typename HashOf>
  std::size_t insert(std::uint64_t hash, std::uint64_t entry, HashOf hashOf) {
    if (count_ >= growAt_) grow(hashOf);
    ++count_;
    return place(hash, entry);
  }

  // Adds entry unless the table holds it already; gives whether it was added.
  template <typename HashOf>
  bool insertNew(std::uint64_t hash, std::uint64_t entry, HashOf hashOf) {
    if (count_ >= growAt_) grow(hashOf);
    std::size_t index = firstSlot(hash);
    for (std::uint64_t slot = 0; (slot = slots()[index]) != 0; index = (index + 1) & mask_) {
      if (slot == entry) return false;
    }
    slots()[index] = entry;
    ++count_;
    return true;
  }

  // Frees every slot, in time proportional to the entries (and at most keptSlots more)
  // rather than to the table: a table more than four times as large as its entries is
  // let go, and a fitting one is zeroed.
  void clear() {
    if (count_ == 0) return;  // every slot is free already
    const std::size_t slotCount = mask_ + 1;
    if (slotCount > 4 * count_ + keptSlots) {
      *this = ProbedSlots();
      return;
    }
    std::fill_n(slots_, slotCount, std::uint64_t{0});
    count_ = 0;
  }

  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t initialSlots = 64;
  static constexpr std::size_t keptSlots = 256;  // slots that clear() zeroes beyond four for each entry

  std::uint64_t* slots() const { return slots_; }

  // The slot where the search for a hash begins: the hash's low bits (a hash is wider
  // than an index on 32-bit machines).
  std::size_t firstSlot(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & mask_; }

  std::size_t place(std::uint64_t hash, std::uint64_t entry) {
    std::size_t index = firstSlot(hash);
    while (slots()[index] != 0) index = (index + 1) & mask_;
    slots()[index] = entry;
    return index;
  }

  // Zeroed slots: from the heap for a small table, mapped from the kernel for a large one.
  struct Storage {
    Storage() = default;
    explicit Storage(std::size_t count) {
      if (count * sizeof(std::uint64_t) < mappedFrom) {
        heap = std::make_unique<std::uint64_t[]>(count);
        slots = heap.get();
      } else {
        pages = PageMemory(count * sizeof(std::uint64_t), true);
        slots = reinterpret_cast<std::uint64_t*>(pages.data());
      }
    }
    std::unique_ptr<std::uint64_t[]> heap;
    PageMemory pages;
    std::uint64_t* slots = nullptr;
  };
  static constexpr std::size_t mappedFrom = std::size_t{64} << 10U;

  template <typename HashOf>
  void grow(HashOf hashOf) {
    const std::size_t oldCount = mask_ + 1;
    const std::size_t newCount = slots_ == nullptr ? initialSlots : oldCount * 2;
    // Had first: when it throws, the table stays as it was.
    Storage grown(newCount);
    Storage old = std::exchange(storage_, std::move(grown));
    slots_ = storage_.slots;
    mask_ = newCount - 1;
    growAt_ = newCount / 4 * quartersFull;
    if (old.slots == nullptr) return;
    for (std::size_t index = 0; index < oldCount; ++index) {
      if (old.slots[index] != 0) place(hashOf(old.slots[index]), old.slots[index]);
    }
  }

  Storage storage_;
  std::uint64_t* slots_ = nullptr;  // mask_ + 1 of them
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::size_t growAt_ = 0;  // the count at which the table grows
};

}  // namespace config_document
