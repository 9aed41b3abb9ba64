#pragma once

#include <vector>

#include "file_descriptor.h"

namespace config_document {

using support::FileDescriptor;

// The lock files that an update holds until it ends, released last taken first.
class LockFiles {
 public:
  LockFiles() = default;
  LockFiles(const LockFiles&) = delete;
  LockFiles& operator=(const LockFiles&) = delete;
  ~LockFiles() { release(); }

  // Holds lock (an open lock file) until release; a closed one is ignored.
  void hold(FileDescriptor lock);
  // Unlocks and closes the locks, last taken first.
  void release();

 private:
  std::vector<FileDescriptor> locks_;
};

}  // namespace config_document
