#pragma once

#include <functional>
#include <vector>

#include "file_descriptor.h"

using support::FileDescriptor;

// The locks that a run holds, and the output that waits until they are released: a
// reader of standard output who does not read then keeps only this run waiting, never the
// runs that wait for the locks.
class HeldOutput {
 public:
  HeldOutput() = default;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Holds lock (the lock file, or a duplicate of the configuration file's descriptor)
  // until release; a closed one is ignored.
  void hold(FileDescriptor lock);

  // Calls writer once the locks are released; it gives 0 or the errno of a failed write.
  void writeAfterwards(std::function<int()> writer);

  // Unlocks and closes the locks, last taken first, then calls the writers in order; gives
  // the first failure of a writer, or 0. A writer that runs out of memory is skipped.
  int releaseAndWrite();

 private:
  std::vector<FileDescriptor> locks_;
  std::vector<std::function<int()>> writers_;
};
