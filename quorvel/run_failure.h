#pragma once

#include <string>
#include <utility>
#include <variant>

// The stages of a run at which it can fail; reportLine gives each its report's beginning.
enum class Stage {
  lock,              // taking the lock
  openTemplate,      // opening the template
  createConfigFile,  // creating the file to seed
  copyTemplate,      // copying the template into it
  load,              // loading the file
  setProperty,       // setting the property
  openForWriting,    // opening the file for writing
  write,             // writing the new text
  flushFolder,       // flushing the folder after a rename
  output,            // writing the notice or the listing on standard output; the last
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
