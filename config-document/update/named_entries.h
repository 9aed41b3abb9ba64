#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "name_index.h"

namespace config_document {

// Values by name, in the order their names were added, found through the library's hash
// table. A value found stays where it is until the next add().
template <typename Value>
class NamedEntries {
 public:
  struct Entry {
    std::string name;
    Value value;
  };

  // The value of the entry called name, or nullptr.
  Value* find(std::string_view name) {
    if (entries_.empty()) return nullptr;
    const std::uint32_t found =
        index_.find(NameIndex::hashOfName(name), [&](std::uint32_t each) { return entries_[each].name == name; });
    return found == NameIndex::notFound ? nullptr : &entries_[found].value;
  }

  // The value of the entry called name, added (value-initialised) when there is none.
  Value& add(std::string_view name) {
    if (Value* found = find(name)) return *found;
    // The index numbers its entries in 32 bits: more of them could not be held anyway.
    if (entries_.size() >= NameIndex::notFound) throw std::bad_alloc();
    Entry& added = entries_.emplace_back(Entry{std::string(name), Value()});
    try {
      index_.insert(NameIndex::hashOfName(name), static_cast<std::uint32_t>(entries_.size() - 1));
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return added.value;
  }

  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  NameIndex index_;
};

}  // namespace config_document
