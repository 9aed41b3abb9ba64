#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "config-document/config_document.h"

namespace config_document {

// Where a property of a section is looked for, nearest first: the section itself (rank
// 0), then its parent sections, the prefixes of its name that end just before a ".",
// longest first. The empty name, and the empty prefix, stand for the default section.
// ConfigSection::findProperty and the update both follow it.
class SectionLookup {
 public:
  explicit SectionLookup(std::string_view section)
      : target_(section.empty() ? ConfigDocument::defaultSectionName : section), dotsFrom_(target_.size() + 1, 0) {
    for (std::size_t position = target_.size(); position-- > 0;) {
      dotsFrom_[position] = dotsFrom_[position + 1] + (target_[position] == '.' ? 1U : 0U);
      if (target_[position] == '.') prefixEnds_.push_back(position);
    }
  }

  std::string_view target() const { return target_; }
  std::size_t lastRank() const { return prefixEnds_.size(); }

  // The name of the section of a rank up to lastRank().
  std::string_view nameAt(std::size_t rank) const {
    if (rank == 0) return target_;
    const std::string_view prefix = target_.substr(0, prefixEnds_[rank - 1]);
    return prefix.empty() ? ConfigDocument::defaultSectionName : prefix;
  }

  // The rank of the section called name ("DEFAULT" for the default section), or nullopt
  // for one that is not looked at. Takes time linear in the name alone.
  std::optional<std::size_t> rankOf(std::string_view name) const {
    if (std::optional<std::size_t> rank = rankOfName(name)) return rank;
    if (name == ConfigDocument::defaultSectionName) return rankOfName("");
    return std::nullopt;
  }

 private:
  std::optional<std::size_t> rankOfName(std::string_view name) const {
    if (name == target_) return 0;
    if (name.size() < target_.size() && target_[name.size()] == '.' && target_.starts_with(name)) {
      return dotsFrom_[name.size()];
    }
    return std::nullopt;
  }

  std::string_view target_;
  std::vector<std::size_t> dotsFrom_;    // the number of "." from each position on
  std::vector<std::size_t> prefixEnds_;  // where the prefix of each rank from 1 ends
};

}  // namespace config_document
