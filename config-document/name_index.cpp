/*
 * Adds entries to an open-addressing hash table with linear probing, where a zero numberPlusOne
 * marks a free slot and equal hashes each take a slot of their own.
 */
#include "name_index.h"

#include <utility>

namespace config_document {

namespace {
constexpr std::size_t initialSlots = 512;
}

void NameIndex::place(Slot entry) {
  std::size_t slot = entry.hash & mask_;
  while (slots()[slot].numberPlusOne != 0) slot = (slot + 1) & mask_;
  slots()[slot] = entry;
}

void NameIndex::insert(std::uint32_t hash, std::uint32_t number) {
  // At most half the slots are taken, so probing meets a free one: with 512 slots, the 257th entry
  // gives 514 > 512 and doubles them.
  if ((count_ + 1) * 2 > slotCount_) {
    const PageMemory old = std::move(memory_);
    const std::size_t oldCount = slotCount_;
    slotCount_ = oldCount == 0 ? initialSlots : oldCount * 2;
    memory_ = PageMemory(slotCount_ * sizeof(Slot), true);  // zero-filled: every slot free
    mask_ = slotCount_ - 1;
    const auto* oldSlots = reinterpret_cast<const Slot*>(old.data());
    for (std::size_t index = 0; index < oldCount; ++index) {
      if (oldSlots[index].numberPlusOne != 0) place(oldSlots[index]);
    }
  }
  place(Slot{hash, number + 1});
  ++count_;
}

}  // namespace config_document
