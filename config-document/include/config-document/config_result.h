#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace config_document {

// The failure of a load: one message text, which is the whole of what a caller shows.
class ConfigLoadError {
 public:
  explicit ConfigLoadError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A step that gives nothing back: empty when it succeeded, otherwise its failure.
using ConfigFailure = std::optional<ConfigLoadError>;

// The outcome of an operation that gives a value or fails with a ConfigLoadError.
template <typename T>
class [[nodiscard]] ConfigResult {
 public:
  ConfigResult(T value) : outcome_(std::move(value)) {}                // NOLINT(google-explicit-constructor)
  ConfigResult(ConfigLoadError error) : outcome_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(outcome_); }

  // Preconditions: ok() for value(), !ok() for error().
  T& value() { return std::get<T>(outcome_); }
  const T& value() const { return std::get<T>(outcome_); }
  const ConfigLoadError& error() const { return std::get<ConfigLoadError>(outcome_); }

 private:
  std::variant<T, ConfigLoadError> outcome_;
};

}  // namespace config_document
