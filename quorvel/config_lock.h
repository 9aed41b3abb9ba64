#pragma once

#include <chrono>
#include <string>

#include "file_descriptor.h"

// Takes the exclusive lock that makes runs take turns for their whole read-modify-write,
// seeding included, and gives the open lock file, which holds the lock until it is
// closed (at the latest when the process ends).
//
// The lock is taken on lockPath, a file that the run creates with the permission bits
// 0600 and never removes: only its owner (root, for a system's runs) can open it, so no
// other user can hold the lock against the administrator, as they could on any file they
// can read. The wait is bounded: when another process holds the lock for longer than
// wait, the run ends with a fatal report that says so, having changed nothing.
//
// Where no lock file can be had (a folder the user cannot write, a read-only or missing
// folder, something other than a regular file at lockPath), the run goes on without a
// lock and the returned handle is closed.
FileDescriptor lockConfiguration(const std::string& lockPath, std::chrono::seconds wait);
