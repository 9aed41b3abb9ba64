#include "name_index.h"

namespace {
constexpr std::size_t initialSlots = 16;
}

void NameIndex::place(Slot entry) {
  std::size_t slot = entry.hash & mask_;
  while (slots_[slot].numberPlusOne != 0) slot = (slot + 1) & mask_;
  slots_[slot] = entry;
}

void NameIndex::insert(std::uint32_t hash, std::uint32_t number) {
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? initialSlots : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& entry : old) {
      if (entry.numberPlusOne != 0) place(entry);
    }
  }
  place(Slot{hash, number + 1});
  ++count_;
}
