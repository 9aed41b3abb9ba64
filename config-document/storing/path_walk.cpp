#include "path_walk.h"

#include <cerrno>
#include <deque>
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

std::deque<std::string> componentsOf(std::string_view path) {
  std::deque<std::string> components;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty() && component != ".") components.emplace_back(component);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return components;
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

Outcome<ResolvedPath, WalkFailure> resolvePath(std::string_view path, const WalkedEntry* start, WalkPurpose purpose) {
  ResolvedPath result;
  const auto fail = [](int errorNumber) { return WalkFailure{errorNumber, {}}; };
  const auto refuse = [](std::string why) { return WalkFailure{0, std::move(why)}; };
  // Why a step of the walk may not be taken for its purpose, or empty text.
  const auto untrusted = [&](const WalkedEntry* from, const WalkedEntry& to) {
    return purpose == WalkPurpose::copyContent ? untrustedStep(from, to) : std::string();
  };
  // The folder where the next name is looked up, and the entry that led there, whose
  // owner decides where the walk may go next.
  WalkedEntry folder;
  if (start != nullptr && !path.starts_with('/')) {
    folder = start->copy();
    if (!folder.exists()) return fail(start->exists() ? errno : EBADF);
  } else if (!openRoot(folder)) {
    return fail(errno);
  }
  if (std::string why = untrusted(nullptr, folder); !why.empty()) return refuse(std::move(why));
  Leader leader(folder);
  std::deque<std::string> components = componentsOf(path);
  int links = 0;
  while (!components.empty()) {
    const std::string name = std::move(components.front());
    components.pop_front();
    WalkedEntry next;
    next.path = joinPath(folder.path, name);
    if (!openEntry(folder.descriptor.get(), name.c_str(), next)) {
      if (errno != ENOENT || !components.empty()) return fail(errno);
      // What this run would create here is judged now, before it is created.
      next.status.st_mode = S_IFREG;
      next.status.st_uid = ::geteuid();
      next.status.st_nlink = 1;
      if (std::string why = unsafeStep(leader, next); !why.empty()) return refuse(std::move(why));
      result.folder = std::move(folder);
      result.name = name;
      result.entry.path = std::move(next.path);
      return result;
    }
    if (std::string why = unsafeStep(leader, next); !why.empty()) return refuse(std::move(why));
    if (std::string why = untrusted(&folder, next); !why.empty()) return refuse(std::move(why));
    if (S_ISLNK(next.status.st_mode)) {
      if (std::string why = unsafeLink(folder, next); !why.empty()) return refuse(std::move(why));
      if (++links > maximumLinks) return fail(ELOOP);
      std::string target;
      if (!readLink(next, target)) return fail(errno);
      if (target.empty()) return fail(ENOENT);
      std::deque<std::string> targetComponents = componentsOf(target);
      components.insert(components.begin(), targetComponents.begin(), targetComponents.end());
      leader = Leader(next);
      if (target.starts_with('/')) {
        if (!openRoot(folder)) return fail(errno);
        if (std::string why = unsafeStep(leader, folder); !why.empty()) return refuse(std::move(why));
        if (std::string why = untrusted(nullptr, folder); !why.empty()) return refuse(std::move(why));
        leader = Leader(folder);
      }
      if (components.empty()) {  // a link to "/" or "."
        result.entry = std::move(folder);
        return result;
      }
      continue;
    }
    if (components.empty()) {
      if (std::string why = unsafeLastEntry(folder, next); !why.empty()) return refuse(std::move(why));
      result.folder = std::move(folder);
      result.name = name;
      result.entry = std::move(next);
      return result;
    }
    if (!S_ISDIR(next.status.st_mode)) return fail(ENOTDIR);
    folder = std::move(next);
    leader = Leader(folder);
  }
  // The path names a folder without a last name ("/", or a link to ".").
  result.entry = std::move(folder);
  return result;
}

Outcome<ResolvedPath, WalkFailure> lookUpEntry(const WalkedEntry& folder, const std::string& name) {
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
