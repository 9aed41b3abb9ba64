#pragma once

#include <chrono>
#include <string>

#include "file_descriptor.h"
#include "safe_path.h"

// Takes the exclusive lock that makes runs take turns for their whole read-modify-write,
// seeding included, and gives the open lock file, which holds the lock until it is
// closed (at the latest when the process ends).
//
// The lock is taken on the file name in folder (lockPath names it in messages), which
// the run creates with the permission bits 0600 and never removes: only its owner (root,
// for a system's runs) can open it, so no other user can hold the lock against the
// administrator, as they could on any file they can read. A lock file is trusted only
// when it is the effective user's own: a regular file with one link, owned by the
// effective user. One that is a link, has several links or is owned by another user, or
// one that root cannot create, ends the run at once with a fatal report that names it
// ("❌ Failed to lock config file: lock PATH: ..."); nothing else is ever changed.
//
// The wait is bounded whatever signals the parent blocked: when another process holds the
// lock for longer than wait, the run ends with a fatal report that says so, having
// changed nothing.
//
// Where no lock can be had because nothing can be written there (a missing folder, a
// read-only file system) or the user may not (a user other than root without the right
// to write the folder or to open root's lock file), the run goes on without a lock and
// the returned handle is closed.
FileDescriptor lockConfiguration(const WalkedEntry& folder, const std::string& name, const std::string& lockPath,
                                 std::chrono::seconds wait);
