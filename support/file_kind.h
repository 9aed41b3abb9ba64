#pragma once

#include <sys/stat.h>

namespace support {

// Whether a file of this mode may be opened to be read as a configuration file or a
// template: a regular file, or a folder, whose read then fails with "is a directory". A
// FIFO, a device or a socket never is: opening one can wait for ever or act on it, and
// reading it can give bytes without end, or none. Refused files are reported as
// "open PATH: not a regular file".
inline bool isReadableFileKind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace support
