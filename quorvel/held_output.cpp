#include "held_output.h"

#include <utility>

#include <sys/file.h>

void HeldOutput::hold(FileDescriptor lock) {
  if (lock.isOpen()) locks_.push_back(std::move(lock));
}

void HeldOutput::writeAfterwards(std::function<int()> writer) { writers_.push_back(std::move(writer)); }

int HeldOutput::releaseAndWrite() {
  // A held descriptor may share its lock with one that stays open a little longer.
  while (!locks_.empty()) {
    ::flock(locks_.back().get(), LOCK_UN);
    locks_.pop_back();
  }
  std::vector<std::function<int()>> writers = std::move(writers_);
  writers_.clear();
  int failed = 0;
  for (const std::function<int()>& writer : writers) {
    try {
      const int written = writer();
      if (failed == 0) failed = written;
    } catch (...) {  // out of memory: the report still goes out
    }
  }
  return failed;
}
