#pragma once

#include <vector>

#include "file_descriptor.h"

namespace config_document {

using support::FileDescriptor;

// The locks that an update holds until it ends, released last taken first.
class HeldLocks {
 public:
  HeldLocks() = default;
  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;
  ~HeldLocks() { release(); }

  // Holds lock (an open lock file) until release; a closed one is ignored.
  void hold(FileDescriptor lock);
  // Unlocks and closes the locks, last taken first.
  void release();

 private:
  std::vector<FileDescriptor> locks_;
};

}  // namespace config_document
