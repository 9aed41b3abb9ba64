#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "section_rules.h"

namespace config_document {

// Which section takes the update's value, found as the pass meets the sections of the
// lookup order in the file (propertyTaker): a section not met yet may still come, until
// the file has ended.
class TakerSearch {
 public:
  // Whether more of the file may still come.
  enum class Input { goesOn, ended };

  // For the ranks 0 to lastRank; an empty property name is taken by no section.
  TakerSearch(std::size_t lastRank, bool emptyName) : states_(lastRank + 1), emptyName_(emptyName) {}

  // The section of a rank is met, holding the property or not.
  void meet(std::size_t rank, bool holds) { states_[rank] = {true, holds}; }
  bool met(std::size_t rank) const { return states_[rank].met; }

  // Whether the taker is known, given input.
  bool decide(Input input) {
    if (!decided_) decided_ = decision(input);
    return decided_.has_value();
  }

  // Once decided: the section that takes the value, or nullopt for none.
  const std::optional<PropertyTaker>& taker() const { return decided_->taker; }

 private:
  struct RankState {
    bool met = false;
    bool holds = false;
  };

  struct Decision {
    std::optional<PropertyTaker> taker;
  };

  std::optional<Decision> decision(Input input) {
    if (emptyName_) return Decision{};
    const auto holding = [&](std::size_t rank) {
      const RankState& state = states_[rank];
      if (!state.met) return input == Input::goesOn ? Holding::notYetKnown : Holding::lacks;
      return state.holds ? Holding::holds : Holding::lacks;
    };
    std::optional<PropertyTaker> taker = propertyTaker(states_.size() - 1, holding, nextRank_);
    if (!taker) return std::nullopt;
    return Decision{taker};
  }

  std::vector<RankState> states_;
  bool emptyName_;
  std::size_t nextRank_ = 0;
  std::optional<Decision> decided_;
};

}  // namespace config_document
