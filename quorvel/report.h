#pragma once

#include <string_view>

#include "config-document/config_result.h"
#include "deadline.h"

// Reads the time zone for the time stamps of reports, once, before the run takes its
// lock. A TZ that names something other than a regular file (a FIFO would block the read)
// is dropped for the system's local time zone.
void prepareTimeStamps();

using support::Deadline;

// Writes text to standard output at once, unbuffered and whole: a non-blocking one that
// is full is waited for until deadline. Gives 0 or the errno of the failure.
int writeStandardOutput(std::string_view text, const Deadline& deadline);

// Whether standard output or standard error (descriptor) is a terminal, where names and
// values of the file and the arguments are shown with their control characters escaped.
bool isTerminal(int descriptor);

// Writes the report line of failure to standard error in one write: the local date and
// time ("2024/03/05 09:07:02"), one space, the beginning that its step has, its message
// and a line feed. A non-blocking standard error that is
// full is waited for until deadline. On a terminal, control characters in it are escaped,
// but for the line feed that ends it. Without memory for that, the report says "out of
// memory".
void writeReport(const config_document::ConfigError& failure, const Deadline& deadline);

// The same for output that could not be written whole, with errorNumber's reason.
void writeOutputReport(int errorNumber, const Deadline& deadline);
