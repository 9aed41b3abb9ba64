#pragma once

#include <sys/stat.h>

namespace config_document {

// Whether two statuses show the same file in the same state: the same device and inode,
// the same length, and the same times of the last change of its text and of the file.
// A program that writes the file, or renames a file over it, changes one of them (see
// ConfigRewrite for what a text written in place does where the clock is coarse).
inline bool sameState(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size &&
         one.st_mtim.tv_sec == other.st_mtim.tv_sec && one.st_mtim.tv_nsec == other.st_mtim.tv_nsec &&
         one.st_ctim.tv_sec == other.st_ctim.tv_sec && one.st_ctim.tv_nsec == other.st_ctim.tv_nsec;
}

}  // namespace config_document
