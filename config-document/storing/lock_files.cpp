#include "lock_files.h"

#include <utility>

#include <sys/file.h>

namespace config_document {

void LockFiles::hold(FileDescriptor lock) {
  if (lock.isOpen()) locks_.push_back(std::move(lock));
}

void LockFiles::release() {
  // A held descriptor may share its lock with one that stays open a little longer.
  while (!locks_.empty()) {
    ::flock(locks_.back().get(), LOCK_UN);
    locks_.pop_back();
  }
}

}  // namespace config_document
