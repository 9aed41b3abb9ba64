#pragma once

#include <cstddef>
#include <string_view>

// Writes all of text to descriptor, at its file offset (writeAll) or from offset on
// (writeAllAt), retrying interrupted and short writes. Gives 0, or the errno of the
// write that failed; a write that writes nothing counts as EIO, since retrying it could
// go on for ever.
int writeAll(int descriptor, std::string_view text);
int writeAllAt(int descriptor, std::string_view text, std::size_t offset);

// Reserves size bytes of disk space for the file open at descriptor without changing its
// length, so that a full disk is met before anything is written. Gives 0, also where the
// file system cannot reserve, or the errno of the failure.
int reserveSpace(int descriptor, std::size_t size);

// Flushes the folder that descriptor (O_PATH will do) holds to disk, so that a name given
// or changed in it survives a power loss. Gives 0, also where the folder cannot be opened
// for reading or its file system has no such flush, or the errno of the failure.
int flushFolder(int folder);
