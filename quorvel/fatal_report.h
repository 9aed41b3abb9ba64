#pragma once

#include <string_view>

// Writes text to standard output at once, unbuffered. Failures are not examined.
void writeStandardOutput(std::string_view text);

// Writes the local date and time ("2024/03/05 09:07:02"), one space and message to
// standard error in one write, adding a line feed only when message lacks one, and ends
// the process with exit status 1. Nothing is closed or flushed first.
[[noreturn]] void reportFatal(std::string_view message);
