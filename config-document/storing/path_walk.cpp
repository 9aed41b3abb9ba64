#include "path_walk.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "config_errors.h"
#include "system_error.h"

namespace config_document {

using support::retryUntil;

namespace {

constexpr int maximumLinks = 40;

// Adds the names of path to names, last first, so that the first is taken from the end.
void addComponentsOf(std::string_view path, std::vector<std::string>& names) {
  while (!path.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!component.empty() && component != ".") names.emplace_back(component);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (name == "..") {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
  }
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool openEntry(int folder, const char* name, WalkedEntry& entry) {
  entry.descriptor = FileDescriptor(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.descriptor.isOpen()) return false;
  if (::fstat(entry.descriptor.get(), &entry.status) == 0) return true;
  entry.descriptor.reset();
  return false;
}

bool openRoot(WalkedEntry& root) {
  root.path = "/";
  return openEntry(AT_FDCWD, "/", root);
}

// Whether an entry owned by the effective user or by root, whose owner alone can change
// where it leads.
bool trusted(const struct stat& status) { return status.st_uid == 0 || status.st_uid == ::geteuid(); }

std::string ownerText(const struct stat& status) { return "owned by uid " + std::to_string(status.st_uid); }

// What a step of the walk is checked against: the entry that led there.
struct Leader {
  struct stat status {};
  std::string path;

  Leader() = default;
  explicit Leader(const WalkedEntry& entry) : status(entry.status), path(entry.path) {}
};

// The refusal for a step from one entry to the next, or empty text when it is safe: an
// entry that an untrusted user owns may lead only to what that user owns.
std::string unsafeStep(const Leader& from, const WalkedEntry& to) {
  if (trusted(from.status) || from.status.st_uid == to.status.st_uid) return {};
  return from.path + " (" + ownerText(from.status) + ") leads to " + to.path + " (" + ownerText(to.status) + ")";
}

bool stickyForEveryone(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The refusal for following link in folder, or empty text: in a sticky folder that
// everyone may write, only the links of the effective user or of the folder's owner are
// followed.
std::string unsafeLink(const WalkedEntry& folder, const WalkedEntry& link) {
  if (!stickyForEveryone(folder.status)) return {};
  if (link.status.st_uid == ::geteuid() || link.status.st_uid == folder.status.st_uid) return {};
  return link.path + " is a link " + ownerText(link.status) + " in a sticky folder that everyone may write";
}

// The refusal for the last entry of a walk in folder, or empty text: in a sticky folder
// that everyone may write, anyone may have put a file there, and a hard link to any file
// they can name.
std::string unsafeLastEntry(const WalkedEntry& folder, const WalkedEntry& entry) {
  if (S_ISDIR(entry.status.st_mode) || !stickyForEveryone(folder.status)) return {};
  if (entry.status.st_uid != ::geteuid() && entry.status.st_uid != folder.status.st_uid) {
    return entry.path + " is a file " + ownerText(entry.status) + " in a sticky folder that everyone may write";
  }
  if (entry.status.st_nlink > 1) {
    return entry.path + " has " + std::to_string(entry.status.st_nlink) +
           " hard links in a sticky folder that everyone may write";
  }
  return {};
}

bool writableByOthers(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The refusal for copying what the walk reaches when it steps from folder (none at its
// first folder) to entry, or empty text: only root and the effective user may have
// written it. Others who may write a sticky folder cannot change the folders of root and
// the user in it, but they can move any file or link of root's there, so only a folder
// may be reached through it. A file of another kind than a regular one is refused for
// its kind.
std::string untrustedStep(const WalkedEntry* folder, const WalkedEntry& entry) {
  if (!trusted(entry.status)) return entry.path + " is " + ownerText(entry.status);
  const bool sticky = folder != nullptr && (folder->status.st_mode & S_ISVTX) != 0;
  if (folder != nullptr && writableByOthers(folder->status) && !(sticky && S_ISDIR(entry.status.st_mode))) {
    return folder->path + " may be written by group or others";
  }
  if (S_ISREG(entry.status.st_mode) && writableByOthers(entry.status)) {
    return entry.path + " may be written by group or others";
  }
  return {};
}

bool readLink(const WalkedEntry& link, std::string& target) {
  std::vector<char> buffer(static_cast<std::size_t>(link.status.st_size) + 2);
  for (;;) {
    const ssize_t length = ::readlinkat(link.descriptor.get(), "", buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);  // the link grew meanwhile
  }
}

}  // namespace

WalkedEntry WalkedEntry::copy() const {
  WalkedEntry entry;
  entry.status = status;
  entry.path = path;
  // Last, so that errno tells why a copy has no descriptor (too many open files).
  if (descriptor.isOpen()) entry.descriptor = FileDescriptor(::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, 0));
  return entry;
}

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool nameHolds(int folder, const std::string& name, const struct stat& status) {
  struct stat now {};
  return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, status);
}

ConfigError WalkFailure::failure(ConfigError::Step step, std::string_view path) const {
  if (!refusal.empty()) {
    return ConfigError("open " + std::string(path) + ": unsafe path: " + refusal, ConfigError::Kind::unsafePath, step);
  }
  return systemFailure(step, "open", path, errorNumber);
}

namespace {

// A walk in progress: the folder where the next name is looked up, the entry that led
// there, whose owner decides where the walk may go next, and the names still to walk.
class PathWalk {
 public:
  explicit PathWalk(WalkPurpose purpose) : purpose_(purpose) {}

  WalkOutcome walk(std::string_view path, const WalkedEntry* start) {
    if (std::optional<WalkFailure> failed = begin(path, start)) return *std::move(failed);
    while (!components_.empty()) {
      const std::string name = std::move(components_.back());
      components_.pop_back();
      WalkedEntry next;
      next.path = joinPath(folder_.path, name);
      if (!openEntry(folder_.descriptor.get(), name.c_str(), next)) return missing(errno, name, std::move(next));
      if (std::string why = unsafeStep(leader_, next); !why.empty()) return refusal(std::move(why));
      if (std::string why = untrusted(&folder_, next); !why.empty()) return refusal(std::move(why));
      if (S_ISLNK(next.status.st_mode)) {
        if (std::optional<WalkFailure> failed = follow(next)) return *std::move(failed);
        if (components_.empty()) return folderReached();  // a link to "/" or "."
        continue;
      }
      if (components_.empty()) return lastEntry(name, std::move(next));
      if (!S_ISDIR(next.status.st_mode)) return WalkFailure{ENOTDIR, {}};
      folder_ = std::move(next);
      leader_ = Leader(folder_);
    }
    // The path names a folder without a last name ("/", or a link to ".").
    return folderReached();
  }

 private:
  static WalkFailure refusal(std::string why) { return WalkFailure{0, std::move(why)}; }

  // Why a step of the walk may not be taken for its purpose, or empty text.
  std::string untrusted(const WalkedEntry* from, const WalkedEntry& to) const {
    return purpose_ == WalkPurpose::copyContent ? untrustedStep(from, to) : std::string();
  }

  // Opens the folder where the walk starts: the root folder, or start for a relative path.
  std::optional<WalkFailure> begin(std::string_view path, const WalkedEntry* start) {
    if (start != nullptr && !path.starts_with('/')) {
      folder_ = start->copy();
      if (!folder_.exists()) return WalkFailure{start->exists() ? errno : EBADF, {}};
    } else if (!openRoot(folder_)) {
      return WalkFailure{errno, {}};
    }
    if (std::string why = untrusted(nullptr, folder_); !why.empty()) return refusal(std::move(why));
    leader_ = Leader(folder_);
    addComponentsOf(path, components_);
    return std::nullopt;
  }

  // A name that could not be opened: where the last one is missing, what this run would
  // create there is judged now, before it is created.
  WalkOutcome missing(int errorNumber, const std::string& name, WalkedEntry next) {
    if (errorNumber != ENOENT || !components_.empty()) return WalkFailure{errorNumber, {}};
    next.status.st_mode = S_IFREG;
    next.status.st_uid = ::geteuid();
    next.status.st_nlink = 1;
    if (std::string why = unsafeStep(leader_, next); !why.empty()) return refusal(std::move(why));
    ResolvedPath result;
    result.folder = std::move(folder_);
    result.name = name;
    result.entry.path = std::move(next.path);
    return result;
  }

  // Puts the target of link before the names still to walk; an absolute one starts again
  // from the root folder.
  std::optional<WalkFailure> follow(const WalkedEntry& link) {
    if (std::string why = unsafeLink(folder_, link); !why.empty()) return refusal(std::move(why));
    if (++links_ > maximumLinks) return WalkFailure{ELOOP, {}};
    std::string target;
    if (!readLink(link, target)) return WalkFailure{errno, {}};
    if (target.empty()) return WalkFailure{ENOENT, {}};
    addComponentsOf(target, components_);
    leader_ = Leader(link);
    if (target.starts_with('/')) {
      if (!openRoot(folder_)) return WalkFailure{errno, {}};
      if (std::string why = unsafeStep(leader_, folder_); !why.empty()) return refusal(std::move(why));
      if (std::string why = untrusted(nullptr, folder_); !why.empty()) return refusal(std::move(why));
      leader_ = Leader(folder_);
    }
    return std::nullopt;
  }

  WalkOutcome lastEntry(const std::string& name, WalkedEntry entry) {
    if (std::string why = unsafeLastEntry(folder_, entry); !why.empty()) return refusal(std::move(why));
    ResolvedPath result;
    result.folder = std::move(folder_);
    result.name = name;
    result.entry = std::move(entry);
    return result;
  }

  WalkOutcome folderReached() {
    ResolvedPath result;
    result.entry = std::move(folder_);
    return result;
  }

  WalkPurpose purpose_;
  WalkedEntry folder_;
  Leader leader_;
  std::vector<std::string> components_;  // the names still to walk, the next one last

  int links_ = 0;
};

}  // namespace

WalkOutcome resolvePath(std::string_view path, const WalkedEntry* start, WalkPurpose purpose) {
  return PathWalk(purpose).walk(path, start);
}

WalkOutcome lookUpEntry(const WalkedEntry& folder, const std::string& name) {
  ResolvedPath result;
  result.folder = folder.copy();
  if (!result.folder.exists()) return WalkFailure{errno, {}};
  result.name = name;
  result.entry.path = joinPath(folder.path, name);
  if (!openEntry(result.folder.descriptor.get(), name.c_str(), result.entry) && errno != ENOENT) {
    return WalkFailure{errno, {}};
  }
  return result;
}

namespace {

FileDescriptor reopenOnce(const ResolvedPath& path, int flags) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(path.entry.descriptor.get());
  FileDescriptor opened(::open(procPath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (opened.isOpen() || errno != ENOENT || path.name.empty()) return opened;
  // Without /proc: by name, and only when the name still holds the same file.
  opened = FileDescriptor(::openat(path.folder.descriptor.get(), path.name.c_str(),
                                   flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (!opened.isOpen()) return opened;
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0 || !sameFile(status, path.entry.status)) {
    opened.reset();
    errno = ESTALE;
  }
  return opened;
}

}  // namespace

FileDescriptor reopenEntry(const ResolvedPath& path, int flags, const Deadline& deadline) {
  // With O_NONBLOCK, an open that conflicts with a lease fails at once (and asks its
  // holder to give it up) instead of waiting for the kernel's lease break time.
  FileDescriptor opened;
  int errorNumber = 0;
  retryUntil(deadline, [&] {
    opened = reopenOnce(path, flags);
    errorNumber = errno;
    return opened.isOpen() || errorNumber != EWOULDBLOCK;
  });
  errno = errorNumber;
  return opened;
}

}  // namespace config_document
