#pragma once

#include <functional>
#include <string_view>

#include "file_descriptor.h"

// Reads the time zone for the time stamps of fatal reports, once, before the run takes
// its lock. A TZ that names something other than a regular file (a FIFO would block the
// read) is dropped for the system's local time zone.
void prepareTimeStamps();

// Writes text to standard output at once, unbuffered. Failures are not examined.
void writeStandardOutput(std::string_view text);

// Whether standard output or standard error (descriptor) is a terminal, where names and
// values of the file and the arguments are shown with their control characters escaped.
bool isTerminal(int descriptor);

// Output that waits until the configuration lock is released: a reader of standard output
// who does not read then keeps only this run waiting, never the runs that wait for the
// lock. Each lock given to holdLockUntilOutput (the lock file, a duplicate of the
// configuration file's descriptor; a closed one is ignored) is held until
// releaseLockAndWriteOutput, which unlocks and closes them, last first, and then calls
// every writer given to writeAfterLock, in order.
void holdLockUntilOutput(FileDescriptor lock);
void writeAfterLock(std::function<void()> writer);
void releaseLockAndWriteOutput();

// Releases the lock and writes the output that waited for it, then writes the local date
// and time ("2024/03/05 09:07:02"), one space and message to standard error in one write,
// adding a line feed only when message lacks one, and ends the process with exit status
// 1. On a terminal, control characters in message are escaped, but for the line feeds
// that end it. Without memory for that, the report says "out of memory". Nothing else is
// closed or flushed first.
[[noreturn]] void reportFatal(std::string_view message);
