#pragma once

#include <string>

#include "deadline.h"
#include "file_descriptor.h"
#include "path_walk.h"

namespace config_document {

using support::Deadline;

// Takes the exclusive lock that makes runs take turns for their whole read-modify-write,
// seeding included, and gives the open lock file, which holds the lock until it is
// closed (at the latest when the process ends).
//
// The lock is taken on the file name in folder (lockPath names it in messages), which a
// run creates complete, with the permission bits 0600 and a length that marks it as a
// run's, before it gets its name, and never removes: only its owner (root, for a
// system's runs) can open it, so no other user can hold the lock against the
// administrator, as they could on any file they can read.
//
// A lock file that another user made (a service that may write the folder), or that
// another user may have opened (one with other permission bits, or one that no run
// made), is replaced: a new lock file,
// already locked, is swapped with it in one step, and swapped back should the swap have
// displaced another run's lock file instead. A run holds the lock only once the name
// holds the file it locked; any other outcome of a race is tried again. So a run's lock
// file leaves the name only through the run that holds it, and no two runs hold the
// lock at once. One that is a link or has several links, or one that root cannot create,
// is a failure at once that names it ("lock PATH: ..."), with nothing changed.
//
// When another process holds the lock past the deadline, that is a failure too, with
// nothing changed.
//
// Only root's runs take the lock file: a run of another user never makes one that root's
// runs would then have to replace, and takes turns on the file itself (file_locks.h),
// as every run that writes it does. Where no lock file can be had because nothing can be
// written there (a missing folder, a read-only file system), and for users other than
// root, the returned handle is closed.
ConfigResult<FileDescriptor> lockConfiguration(const WalkedEntry& folder, const std::string& name,
                                               const std::string& lockPath, const Deadline& deadline);

// Takes the exclusive lock of the file open at descriptor, trying again until the
// deadline. Fails, naming lockPath, when another process held it all that time, or when
// it cannot be taken at all.
ConfigResult<void> waitForLock(int descriptor, const Deadline& deadline, const std::string& lockPath);

// The failures of a lock that cannot be had: "lock PATH: reason", of kind; "lock PATH:"
// and the errno's text; and "lock PATH: held by another process for more than N seconds"
// once another process held it until the deadline.
ConfigError lockFailure(const std::string& lockPath, const std::string& reason, ConfigError::Kind kind,
                        int errorNumber = 0);
ConfigError lockFailure(const std::string& lockPath, int errorNumber);
ConfigError lockHeldFailure(const std::string& lockPath, const Deadline& deadline);

}  // namespace config_document
