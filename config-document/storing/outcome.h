#pragma once

#include <string>
#include <utility>
#include <variant>

#include "config-document/config_result.h"

namespace config_document {

// The outcome of a step of storing a file: its value, or the failure (by default one that
// ends the update). The names are those of std::expected.
template <typename T = std::monostate, typename E = ConfigError>
class Outcome {
 public:
  Outcome() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Outcome(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace config_document
