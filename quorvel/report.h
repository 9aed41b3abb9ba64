#pragma once

#include <string_view>

#include "deadline.h"
#include "run_failure.h"

// Reads the time zone for the time stamps of reports, once, before the run takes its
// lock. A TZ that names something other than a regular file (a FIFO would block the read)
// is dropped for the system's local time zone.
void prepareTimeStamps();

// Writes text to standard output at once, unbuffered and whole: a non-blocking one that
// is full is waited for until deadline. Gives 0 or the errno of the failure.
int writeStandardOutput(std::string_view text, const Deadline& deadline);

// Whether standard output or standard error (descriptor) is a terminal, where names and
// values of the file and the arguments are shown with their control characters escaped.
bool isTerminal(int descriptor);

// Writes the report line of failure (reportLine) to standard error in one write, after
// the local date and time ("2024/03/05 09:07:02") and one space; a non-blocking standard
// error that is full is waited for until deadline. On a terminal, control characters in
// it are escaped, but for the line feeds that end it. Without memory for that, the report
// says "out of memory".
void writeReport(const RunFailure& failure, const Deadline& deadline);
