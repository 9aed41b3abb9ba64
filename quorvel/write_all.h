#pragma once

#include <cstddef>
#include <string_view>

// Writes all of text to descriptor, at its file offset (writeAll) or from offset on
// (writeAllAt), retrying interrupted and short writes. Gives 0, or the errno of the
// write that failed; a write that writes nothing counts as EIO, since retrying it could
// go on for ever.
int writeAll(int descriptor, std::string_view text);
int writeAllAt(int descriptor, std::string_view text, std::size_t offset);
