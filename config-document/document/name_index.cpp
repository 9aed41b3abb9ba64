/*
 * Adds entries to the hash index: an entry goes to the first free slot from its hash on, and the
 * table doubles before it would be more than half full.
 */
#include "name_index.h"

#include <utility>

namespace config_document {

namespace {
// A power of two, and doubling keeps it one, so that slotCount_ - 1 works as a mask.
constexpr std::size_t initialSlots = 512;
}

void NameIndex::place(Slot entry) {
  std::size_t slot = entry.hash & mask_;
  while (slots()[slot].numberPlusOne != 0) slot = (slot + 1) & mask_;
  slots()[slot] = entry;
}

void NameIndex::insert(std::uint32_t hash, std::uint32_t number) {
  // With 512 slots the 256th entry still fits (512 > 512 is false); the 257th doubles them to
  // 1024.
  if ((count_ + 1) * 2 > slotCount_) {
    const std::size_t oldCount = slotCount_;
    const std::size_t newCount = oldCount == 0 ? initialSlots : oldCount * 2;
    // Allocated first: when it throws, the index stays as it was.
    PageMemory grown(newCount * sizeof(Slot), true);  // zero-filled: every slot free
    const PageMemory old = std::exchange(memory_, std::move(grown));
    slotCount_ = newCount;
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
