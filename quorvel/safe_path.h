#pragma once

#include <string>
#include <string_view>

#include <sys/stat.h>

#include "file_descriptor.h"

// A file-system entry reached by a walk, held by an O_PATH descriptor: every later step
// acts through it, so that nobody can swap what a path names once it is resolved.
struct WalkedEntry {
  FileDescriptor descriptor;  // O_PATH; closed when nothing stands there
  struct stat status {};
  std::string path;  // the path as walked, for messages

  bool exists() const { return descriptor.isOpen(); }
  WalkedEntry copy() const;
};

// Where a path leads: the folder that holds its last entry, that entry's name in it and,
// where it exists, the entry itself (never a symbolic link: links are followed).
struct ResolvedPath {
  WalkedEntry folder;
  std::string name;
  WalkedEntry entry;
  int errorNumber = 0;  // of a walk that could not reach the folder (ENOENT, EACCES, ENOTDIR, ELOOP ...)
  std::string refusal;  // why the walk was refused as unsafe; empty when it was not

  bool reached() const { return errorNumber == 0 && refusal.empty(); }
};

// Walks path one component at a time with O_PATH | O_NOFOLLOW descriptors, reading each
// symbolic link itself (at most 40), from the root folder or, for a relative path, from
// start. A missing last entry is no failure: the folder and name then tell where it
// would be created.
//
// The walk is refused (refusal says why, naming the path) when it passes through a folder
// or link owned by a user other than root and the effective user and goes on to something
// owned by anyone else, since that user could point it anywhere; and when it would follow
// a link in a sticky folder that everyone may write, owned neither by the effective user
// nor by the folder's owner.
ResolvedPath resolvePath(std::string_view path, const WalkedEntry* start = nullptr);

// Opens the entry that an O_PATH descriptor holds with flags (O_RDONLY, O_RDWR ...),
// never another: through /proc/self/fd, or where that is missing by its name in folder,
// checked to be the same file (ESTALE when it is not). Gives the descriptor, or a closed
// one with errno set. Call only after the entry's status shows what it is.
FileDescriptor reopenEntry(const ResolvedPath& path, int flags);

// Whether two statuses are of the same file.
bool sameFile(const struct stat& one, const struct stat& other);
