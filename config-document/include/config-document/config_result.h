#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace config_document {

// The failure of an operation of this library: one message text, which is the whole of
// what a caller shows (without a line feed at its end), what kind of failure it is, the
// step of storing a file at which it happened, and the errno where the system gave one.
class ConfigError {
 public:
  // What a caller may act on.
  enum class Kind {
    syntax,                   // a text that is no configuration this library reads
    unwritable,               // a name or value that the written form cannot carry
    notFound,                 // a file or folder on the way is missing (ENOENT, ENOTDIR)
    permission,               // no permission, or a read-only file system (EACCES, EPERM, EROFS)
    notRegularFile,           // the path leads to a folder or a device rather than a file
    unsafePath,               // refused: another user could steer the path, or swap the file
    lockHeld,                 // another process held a lock for longer than the wait allows
    changedByAnotherProgram,  // the file was changed or replaced while it was updated
    outOfMemory,
    system,  // another failure of the operating system: systemError() tells which
  };
  // Where storing a file failed; Step::load for a text that was only read.
  enum class Step {
    lock,            // taking the locks
    openTemplate,    // opening the template of a missing file
    createFile,      // creating the missing file
    copyTemplate,    // copying the template into it
    load,            // reading the file
    set,             // setting the value
    openForWriting,  // opening the file for writing
    write,           // writing the new text
    flushFolder,     // flushing the folder once the new file has the name
  };

  explicit ConfigError(std::string message, Kind kind = Kind::syntax, Step step = Step::load, int systemError = 0)
      : message_(std::move(message)), kind_(kind), step_(step), systemError_(systemError) {}

  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  Step step() const { return step_; }
  // The errno that the system gave, or 0.
  int systemError() const { return systemError_; }

 private:
  std::string message_;
  Kind kind_;
  Step step_;
  int systemError_;
};

// Thrown by ConfigResult::value() on a failure and by error() on a value: a use that
// ok() should have ruled out. Its text says which, with the failure's message.
class ConfigResultMisuse : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The outcome of an operation that gives a value or fails with a ConfigError.
template <typename T>
class [[nodiscard]] ConfigResult {
 public:
  ConfigResult(T value) : outcome_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  ConfigResult(ConfigError error) : outcome_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const noexcept { return std::holds_alternative<T>(outcome_); }
  bool ok() const noexcept { return has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  // The value; throws ConfigResultMisuse on a failure.
  T& value() & { return checkedValue(*this); }
  const T& value() const& { return checkedValue(*this); }
  T&& value() && { return std::move(checkedValue(*this)); }

  // The value, or fallback on a failure.
  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<T>(outcome_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(std::get<T>(outcome_)) : static_cast<T>(std::forward<U>(fallback));
  }

  // The failure; throws ConfigResultMisuse on a value.
  const ConfigError& error() const {
    if (ok()) throw ConfigResultMisuse("ConfigResult::error() called on a result that holds a value");
    return std::get<ConfigError>(outcome_);
  }

 private:
  template <typename Self>
  static auto& checkedValue(Self& self) {
    if (!self.ok()) {
      throw ConfigResultMisuse("ConfigResult::value() called on a failure: " +
                               std::get<ConfigError>(self.outcome_).message());
    }
    return std::get<T>(self.outcome_);
  }

  std::variant<T, ConfigError> outcome_;
};

// The outcome of a step that gives nothing back: success (as made by default), or the
// step's failure.
template <>
class [[nodiscard]] ConfigResult<void> {
 public:
  ConfigResult() = default;
  ConfigResult(ConfigError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const noexcept { return !error_.has_value(); }
  bool ok() const noexcept { return has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  // Nothing; throws ConfigResultMisuse on a failure.
  void value() const {
    if (error_) throw ConfigResultMisuse("ConfigResult::value() called on a failure: " + error_->message());
  }

  // The failure; throws ConfigResultMisuse on a success.
  const ConfigError& error() const {
    if (!error_) throw ConfigResultMisuse("ConfigResult::error() called on a result that holds a value");
    return *error_;
  }

 private:
  std::optional<ConfigError> error_;
};

}  // namespace config_document
