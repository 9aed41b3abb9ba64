#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <sys/stat.h>

#include "config-document/config_result.h"
#include "deadline.h"
#include "file_descriptor.h"

namespace config_document {

using support::Deadline;

using support::FileDescriptor;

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
};

// Why a walk could not reach the folder of its last entry: a step that failed (its errno:
// ENOENT, EACCES, ENOTDIR, ELOOP ...), or one that was refused as unsafe (refusal says
// why, naming the path; errorNumber is then 0).
struct WalkFailure {
  int errorNumber = 0;
  std::string refusal;

  // At step: "open PATH: reason", or "open PATH: unsafe path: why".
  ConfigError failure(ConfigError::Step step, std::string_view path) const;
};

// What a walk gives: where the path leads, or why it could not get there, which the
// caller makes its failure at its own step (WalkFailure::failure).
class WalkOutcome {
 public:
  WalkOutcome(ResolvedPath resolved) : state_(std::move(resolved)) {}  // NOLINT(google-explicit-constructor)
  WalkOutcome(WalkFailure failure) : state_(std::move(failure)) {}     // NOLINT(google-explicit-constructor)

  bool has_value() const { return std::holds_alternative<ResolvedPath>(state_); }
  explicit operator bool() const { return has_value(); }
  ResolvedPath& value() { return std::get<ResolvedPath>(state_); }
  const ResolvedPath& value() const { return std::get<ResolvedPath>(state_); }
  const WalkFailure& error() const { return std::get<WalkFailure>(state_); }

 private:
  std::variant<ResolvedPath, WalkFailure> state_;
};

// What a walk is for: reaching a file that the run reads and writes, or one whose words
// the run copies, which only root and the effective user may have written.
enum class WalkPurpose { reach, copyContent };

// Walks path one component at a time with O_PATH | O_NOFOLLOW descriptors, reading each
// symbolic link itself (at most 40), from the root folder or, for a relative path, from
// start. A missing last entry is no failure: the folder and name then tell where it
// would be created.
//
// The walk is refused when it passes through a folder
// or link owned by a user other than root and the effective user and goes on to something
// owned by anyone else, since that user could point it anywhere; when it would follow a
// link in a sticky folder that everyone may write, owned neither by the effective user
// nor by the folder's owner; when its last entry, other than a folder, stands in such a
// folder and is owned by neither of them or has more than one link (a hard link there
// cannot show who made it); and when its last entry is missing and a file of the
// effective user's made there would be refused by these rules.
//
// To copy content, every folder, link and file on the way must also be owned by root or
// the effective user, and neither the file nor a folder on the way may be writable by
// group or others, except a sticky folder on the way to another folder.
WalkOutcome resolvePath(std::string_view path, const WalkedEntry* start = nullptr,
                        WalkPurpose purpose = WalkPurpose::reach);

// The entry named name in folder as it stands (a symbolic link is not followed), for a
// caller that judges it itself; a missing one is no failure.
WalkOutcome lookUpEntry(const WalkedEntry& folder, const std::string& name);

// Opens the entry that an O_PATH descriptor holds with flags (O_RDONLY, O_RDWR ...),
// never another: through /proc/self/fd, or where that is missing by its name in folder,
// checked to be the same file (ESTALE when it is not). An open that would first have to
// break another process's lease on the file is tried again until the deadline. Gives
// the descriptor, or a closed one with errno set. Call only after the entry's status
// shows what it is.
FileDescriptor reopenEntry(const ResolvedPath& path, int flags, const Deadline& deadline);

// Whether two statuses are of the same file.
bool sameFile(const struct stat& one, const struct stat& other);

// Whether name in the folder open at folder stands for the file of status (a link there
// is not followed): false once another program replaced or removed it.
bool nameHolds(int folder, const std::string& name, const struct stat& status);

}  // namespace config_document
