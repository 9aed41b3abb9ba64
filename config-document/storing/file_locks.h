#pragma once

#include <string>

#include "config-document/config_result.h"
#include "deadline.h"

namespace config_document {

using support::Deadline;

// Locks of the configuration file, held by an open file description (they go when it is
// closed), which every run takes on the file itself, whatever its user, its lock file or
// its mount namespace: a read lock while it reads the text, a write lock from when it
// checks that the file is still the one it read until its new text is stored. Writers
// and readers lock apart: the file's last possible byte is the writers' alone, the rest
// is where readers meet a writer that writes in place. So no two runs write at once,
// whoever reads meanwhile, and no run reads a text that another is writing in place.
// Only a process that may write the file can hold a write lock; a read lock can be taken
// by anyone who may read it.
enum class FileLock {
  reading,             // waits for a text written in place
  writing,             // waits for other writers; readers go on
  writingWithReaders,  // waits for readers too: for a text written in place
};

// Takes lock on the file open at descriptor (open for writing for a write lock), trying
// again until the deadline while another process holds one that it must wait for. Gives
// whether the lock is held: false where a process that is no writer holds a read lock on
// the writers' byte (FileLock::writing), or where the file system has no such locks.
// Fails, naming path, when the lock was held past the deadline, or cannot be taken for
// another reason.
// A lock taken over one that the descriptor holds already replaces it.
ConfigResult<bool> lockWholeFile(int descriptor, FileLock lock, const Deadline& deadline, const std::string& path);

// Gives up every lock that descriptor's open file description holds.
void unlockWholeFile(int descriptor);

}  // namespace config_document
