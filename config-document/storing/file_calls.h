#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "whole_io.h"

namespace config_document {

// Writes all of text to the file open at descriptor from offset on, retrying interrupted
// and short writes: 0 or the errno of the write that failed (support::writeWhole).
int writeAllAt(int descriptor, std::string_view text, std::uint64_t offset);

// Copies the first size bytes of the file open at from to the start of the file open at
// to. Gives 0, or the errno of what failed.
int copyStart(int from, int to, std::size_t size);

// Reserves size bytes of disk space for the file open at descriptor without changing its
// length, so that a full disk is met before anything is written. Gives 0, EOPNOTSUPP
// where the file system cannot reserve space (ext2, ext3), or the errno of the failure.
int reserveSpace(int descriptor, std::size_t size);

// Flushes the folder that descriptor (O_PATH will do) holds to disk, so that a name given
// or changed in it survives a power loss. Gives 0, also where the folder cannot be opened
// for reading or its file system has no such flush, or the errno of the failure.
int flushFolder(int folder);

// The errno with which the file that descriptor (O_PATH will do) holds would fail to open
// for writing, found without opening it: a read-only file system or mount, an immutable
// or append-only file, no permission. 0 where it would open.
int writeAccessError(int descriptor);

// Whether the file or folder that descriptor (O_PATH will do) holds is append-only
// (chattr +a): entries can be added to such a folder, but none removed or renamed.
bool isAppendOnly(int descriptor);

}  // namespace config_document
