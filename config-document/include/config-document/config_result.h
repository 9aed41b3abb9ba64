#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace config_document {

// The failure of an operation of this library: one message text, which is the whole of
// what a caller shows (one line without a line feed of its own: a syntax error that
// quotes its line quotes the line's end too), what kind of failure it is, the line of a
// syntax error, the step of storing a file at which it happened, and the errno where the
// system gave one.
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

  explicit ConfigError(std::string message, Kind kind = Kind::syntax, Step step = Step::load, int systemError = 0,
                       std::size_t line = 0)
      : message_(std::move(message)), kind_(kind), step_(step), systemError_(systemError), line_(line) {}

  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  Step step() const { return step_; }
  // The errno that the system gave, or 0.
  int systemError() const { return systemError_; }
  // For a syntax error in a file or text: the line it stands on (where a quoted value
  // failed, the line that opened it), counted from 1; else 0, as where the file changed
  // before the line could be counted.
  std::size_t line() const { return line_; }

 private:
  std::string message_;
  Kind kind_;
  Step step_;
  int systemError_;
  std::size_t line_;
};

// Thrown by ConfigResult's value(), operator* and operator-> on a failure and by error()
// on a value: a use that ok() should have ruled out. Its text names the call, with the
// failure's message.
class ConfigResultMisuse : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {

[[noreturn]] inline void throwValueOfFailure(const char* call, const ConfigError& error) {
  throw ConfigResultMisuse(std::string("ConfigResult::") + call + " called on a failure: " + error.message());
}

[[noreturn]] inline void throwErrorOfValue() {
  throw ConfigResultMisuse("ConfigResult::error() called on a result that holds a value");
}

}  // namespace detail

// The outcome of an operation that gives a value or fails with a ConfigError. Read like
// std::optional: test it, then take value(), *result or result->member, each of which
// throws ConfigResultMisuse on a failure.
template <typename T>
class [[nodiscard]] ConfigResult {
 public:
  ConfigResult(T value) : outcome_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  ConfigResult(ConfigError error) : outcome_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const noexcept { return std::holds_alternative<T>(outcome_); }
  bool ok() const noexcept { return has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  // The value; throws ConfigResultMisuse on a failure.
  T& value() & { return checkedValue(*this, "value()"); }
  const T& value() const& { return checkedValue(*this, "value()"); }
  T&& value() && { return std::move(checkedValue(*this, "value()")); }
  T& operator*() & { return checkedValue(*this, "operator*"); }
  const T& operator*() const& { return checkedValue(*this, "operator*"); }
  T&& operator*() && { return std::move(checkedValue(*this, "operator*")); }
  T* operator->() { return std::addressof(checkedValue(*this, "operator->")); }
  const T* operator->() const { return std::addressof(checkedValue(*this, "operator->")); }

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
    if (ok()) detail::throwErrorOfValue();
    return std::get<ConfigError>(outcome_);
  }

 private:
  template <typename Self>
  static auto& checkedValue(Self& self, const char* call) {
    if (!self.ok()) detail::throwValueOfFailure(call, std::get<ConfigError>(self.outcome_));
    return std::get<T>(self.outcome_);
  }

  std::variant<T, ConfigError> outcome_;
};

// The outcome of an operation that gives an object kept elsewhere, such as a section or a
// property of a document, or fails: a reference that is never null. Like a reference, it
// gives the object as it is whatever the result's own constness, and copies of the result
// refer to the same object.
template <typename T>
class [[nodiscard]] ConfigResult<T&> {
 public:
  ConfigResult(T& value) : outcome_(std::addressof(value)) {}      // NOLINT(google-explicit-constructor)
  ConfigResult(T&& value) = delete;                                // no reference to a temporary
  ConfigResult(ConfigError error) : outcome_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const noexcept { return std::holds_alternative<T*>(outcome_); }
  bool ok() const noexcept { return has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  // The object; throws ConfigResultMisuse on a failure.
  T& value() const { return *checkedValue("value()"); }
  T& operator*() const { return *checkedValue("operator*"); }
  T* operator->() const { return checkedValue("operator->"); }

  // The failure; throws ConfigResultMisuse on a value.
  const ConfigError& error() const {
    if (ok()) detail::throwErrorOfValue();
    return std::get<ConfigError>(outcome_);
  }

 private:
  T* checkedValue(const char* call) const {
    if (!ok()) detail::throwValueOfFailure(call, std::get<ConfigError>(outcome_));
    return std::get<T*>(outcome_);
  }

  std::variant<T*, ConfigError> outcome_;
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
    if (error_) detail::throwValueOfFailure("value()", *error_);
  }

  // The failure; throws ConfigResultMisuse on a success.
  const ConfigError& error() const {
    if (!error_) detail::throwErrorOfValue();
    return *error_;
  }

 private:
  std::optional<ConfigError> error_;
};

}  // namespace config_document
