#pragma once

#include <string>
#include <utility>
#include <variant>

// The stages of a run, each with the beginning of the report line of a failure in it.
enum class Stage {
  lock,              // "❌ Failed to lock config file: "
  openTemplate,      // "❌ Failed to open default config template: "
  createConfigFile,  // "❌ Failed to create default config file: "
  copyTemplate,      // "❌ Failed to copy default config content: "
  load,              // "❌ Failed to load INI file: "
  setProperty,       // "❌ Failed to set property: "
  openForWriting,    // "❌ Failed to open file for writing: "
  write,             // "❌ Failed to write config file: "
  flushFolder,       // "❌ Failed to flush config folder: "
};

// What ended a run: its stage and what went wrong ("open PATH: reason" and the like).
struct RunFailure {
  Stage stage;
  std::string message;
};

// The report line of a failure: its stage's beginning, the message and a line feed.
std::string reportLine(const RunFailure& failure);

// A failure of the operating system's in stage: "OPERATION PATH: reason".
RunFailure systemFailure(Stage stage, std::string_view operation, std::string_view path, int errorNumber);

// The outcome of a step of a run: its value, or the failure (by default one that ends the
// run). The names are those of std::expected.
template <typename T = std::monostate, typename E = RunFailure>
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
