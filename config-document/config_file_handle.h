#pragma once

#include <unistd.h>

// Owns an open file descriptor and closes it when it goes; the result of that close is
// not examined. Code that must know whether the close succeeded calls release() and
// closes the descriptor itself.
class ConfigFileHandle {
 public:
  explicit ConfigFileHandle(int descriptor = -1) : descriptor_(descriptor) {}
  ConfigFileHandle(const ConfigFileHandle&) = delete;
  ConfigFileHandle& operator=(const ConfigFileHandle&) = delete;
  ConfigFileHandle(ConfigFileHandle&& other) noexcept : descriptor_(other.release()) {}
  ConfigFileHandle& operator=(ConfigFileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = other.release();
    }
    return *this;
  }
  ~ConfigFileHandle() { reset(); }

  int get() const { return descriptor_; }
  bool isOpen() const { return descriptor_ >= 0; }

  int release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

  void reset() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};
