#pragma once

#include <string>

#include "deadline.h"
#include "run_failure.h"

// Locks of the whole configuration file, held by an open file description (they go when
// it is closed), which every run takes on the file itself, whatever its user, its lock
// file or its mount namespace: a read lock while it reads the text, a write lock from
// when it checks that the file is still the one it read until its new text is stored.
// So no run reads a text that another is writing in place, and no two write at once.
// Only a process that may write the file can hold a write lock; a read lock can be taken
// by anyone who may read it.
enum class FileLock {
  reading,             // waits for writers
  writing,             // waits for writers; a reader's lock is not waited for (false)
  writingWithReaders,  // waits for readers too: for a text written in place
};

// Takes lock on the file open at descriptor (open for writing for a write lock), trying
// again until the deadline while another process holds one that it must wait for. Gives
// whether the lock is held: false where only readers hold theirs (FileLock::writing), or
// where the file system has no such locks. Fails, naming path, when the lock was held
// past the deadline, or cannot be taken for another reason.
Outcome<bool> lockWholeFile(int descriptor, FileLock lock, const Deadline& deadline, const std::string& path);

// Gives up the lock that descriptor's open file description holds.
void unlockWholeFile(int descriptor);
