#pragma once

#include <string_view>

#include "config_item_reader.h"
#include "config_syntax.h"
#include "name_hash_set.h"

namespace config_document {

// The names of a block that the update pass writes as it comes, by their hashes: whether
// a property's name repeats one before it in the block, which sends the block back to be
// held (the first place of a repeated name takes its last value). Two names with one hash
// count as a repeat, which costs the held reading and nothing else. "-" properties are
// numbered "#1", "#2" ..., which only a quoted name beginning with "#" can repeat, so
// their names go into the set only once such a name is met.
class BlockNames {
 public:
  // A new block, of no names yet.
  void clear() {
    hashes_.clear();
    numbered_ = 0;
    hashNames_ = false;
  }

  // Whether item's name repeats one of the block; it is one of them from now on.
  // Inlined: it runs for every property written, where a call costs a tenth of the pass.
  [[gnu::always_inline]] bool repeats(const ConfigItem& item) {
    if (item.numbered) {
      ++numbered_;
      return hashNames_ && hashes_.contains(nameHash(item.name));
    }
    if (item.name.front() == numberedNameStart) {
      hashNames_ = true;
      if (isNumberedName(item.name, numbered_)) return true;
    }
    return repeatsUnnumbered(item.name);
  }

  // The same for a name that is not numbered and does not begin with "#".
  [[gnu::always_inline]] bool repeatsUnnumbered(std::string_view name) { return !hashes_.insert(nameHash(name)); }

 private:
  NameHashSet hashes_;
  long long numbered_ = 0;  // the "-" properties of the block so far
  bool hashNames_ = false;  // a name beginning with "#" was met
};

}  // namespace config_document
