#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "name_index.h"
#include "quick_hash.h"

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
        index_.find(hashOf(name), [&](std::uint32_t each) { return entries_[each].name == name; });
    return found == NameIndex::notFound ? nullptr : &entries_[found].value;
  }

  // The value of the entry called name, added (value-initialised) when there is none.
  Value& add(std::string_view name) {
    if (Value* found = find(name)) return *found;
    index_.insert(hashOf(name), static_cast<std::uint32_t>(entries_.size()));
    return entries_.emplace_back(Entry{std::string(name), Value()}).value;
  }

  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static std::uint32_t hashOf(std::string_view name) { return NameIndex::foldedHash(quickHash(name)); }

  std::vector<Entry> entries_;
  NameIndex index_;
};

}  // namespace config_document
