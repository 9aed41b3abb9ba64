#include "held_output.h"

#include <utility>

#include <sys/file.h>

void HeldOutput::hold(FileDescriptor lock) {
  if (lock.isOpen()) locks_.push_back(std::move(lock));
}

void HeldOutput::writeAfterwards(std::function<void()> writer) { writers_.push_back(std::move(writer)); }

void HeldOutput::releaseAndWrite() {
  // A held descriptor may share its lock with one that stays open a little longer.
  while (!locks_.empty()) {
    ::flock(locks_.back().get(), LOCK_UN);
    locks_.pop_back();
  }
  std::vector<std::function<void()>> writers = std::move(writers_);
  writers_.clear();
  for (const std::function<void()>& writer : writers) {
    try {
      writer();
    } catch (...) {  // out of memory: the report still goes out
    }
  }
}
