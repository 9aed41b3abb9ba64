#include "replacement_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocked_signals.h"
#include "file_calls.h"

namespace config_document {

namespace {

constexpr std::string_view hiddenSuffix = ".quorvel-";
constexpr std::size_t randomPartLength = 6;
constexpr int namingAttempts = 100;
constexpr std::size_t longestName = NAME_MAX;

// ".TARGET.quorvel-"; where that would make a name longer than a file system takes,
// TARGET is cut and followed by a hash of the whole name, so that the prefix still
// belongs to this target alone.
std::string hiddenPrefixFor(const std::string& targetName) {
  const std::size_t fixedLength = 1 + hiddenSuffix.size() + randomPartLength;
  if (fixedLength + targetName.size() <= longestName) return "." + targetName + std::string(hiddenSuffix);
  std::uint64_t hash = 0xcbf29ce484222325U;  // FNV-1a: the same in every run
  for (const char byte : targetName) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3U;
  std::string hashPart = "~";
  for (int shift = 60; shift >= 0; shift -= 4) hashPart.push_back("0123456789abcdef"[(hash >> shift) & 0xFU]);
  return "." + targetName.substr(0, longestName - fixedLength - hashPart.size()) + hashPart + std::string(hiddenSuffix);
}

// Six letters and digits; a name taken by chance is retried with others.
std::string randomPart() {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, randomPartLength> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    // Early in boot there may be no entropy yet; the name need not be secret, only new.
    static unsigned counter = 0;
    const auto seed = static_cast<unsigned>(::getpid()) * 2654435761U + counter++;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string part;
  for (const unsigned char byte : bytes) part.push_back(alphabet[byte % alphabet.size()]);
  return part;
}

// Takes the write lock of a new file's open file description, which it keeps until it is
// in place: removeStaleReplacements leaves a locked file alone.
void lockNewFile(int file) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  (void)::fcntl(file, F_OFD_SETLK, &whole);
}

// Whether a process holds a lock on the file open at descriptor: a run's new file on its
// way.
bool inUse(int descriptor) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(descriptor, F_OFD_GETLK, &whole) != 0 || whole.l_type != F_UNLCK;
}

// Whether linking a file by its descriptor failed for want of a privilege or of /proc,
// rather than for what the folder or the name is.
bool linkingRefused(int errorNumber) { return errorNumber == ENOENT || errorNumber == EPERM; }

// The hidden names that a signal which ends the run removes first: the descriptor of the
// folder (-1 for a free slot) and the name. A slot is filled name first, so that the
// handler, which may interrupt the run at any point, reads only complete ones.
struct PendingName {
  std::atomic<int> folder{-1};
  std::array<char, NAME_MAX + 1> name{};
};
static_assert(std::atomic<int>::is_always_lock_free);
std::array<PendingName, 4> pendingNames;

int addPendingName(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (std::size_t slot = 0; slot < pendingNames.size(); ++slot) {
    PendingName& pending = pendingNames[slot];
    if (pending.folder.load() != -1) continue;
    std::memcpy(pending.name.data(), name.c_str(), name.size() + 1);
    pending.folder.store(folder);
    return static_cast<int>(slot);
  }
  return -1;
}

extern "C" void removePendingNames(int signal) {
  for (PendingName& pending : pendingNames) {
    const int folder = pending.folder.load();
    if (folder >= 0) ::unlinkat(folder, pending.name.data(), 0);
  }
  // The handler was reset as it was entered; the signal, held back until the handler
  // returns, then ends the run.
  (void)::raise(signal);
}

}  // namespace

void removeHiddenNamesWhenEnded() {
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction before {};
    // A signal that the parent had ignored does not end the run, and stays ignored.
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
    struct sigaction removing {};
    removing.sa_handler = removePendingNames;
    sigfillset(&removing.sa_mask);
    removing.sa_flags = static_cast<int>(SA_RESETHAND);
    ::sigaction(signal, &removing, nullptr);
  }
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      hiddenPrefix_(std::move(other.hiddenPrefix_)),
      hiddenName_(std::exchange(other.hiddenName_, {})),
      pendingSlot_(std::exchange(other.pendingSlot_, -1)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    discard();  // a file of this one's own is not left behind
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    hiddenPrefix_ = std::move(other.hiddenPrefix_);
    hiddenName_ = std::exchange(other.hiddenName_, {});
    pendingSlot_ = std::exchange(other.pendingSlot_, -1);
  }
  return *this;
}

void ReplacementFile::setHiddenName(std::string name) {
  hiddenName_ = std::move(name);
  pendingSlot_ = addPendingName(folder_.get(), hiddenName_);
}

void ReplacementFile::clearHiddenName() {
  if (pendingSlot_ >= 0) pendingNames[static_cast<std::size_t>(pendingSlot_)].folder.store(-1);
  pendingSlot_ = -1;
  hiddenName_.clear();
}

int ReplacementFile::create(int folder, const std::string& targetName, mode_t mode) {
  discard();
  folder_ = FileDescriptor(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!folder_.isOpen()) return errno;
  hiddenPrefix_ = hiddenPrefixFor(targetName);
  file_ = FileDescriptor(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (file_.isOpen()) {
    lockNewFile(file_.get());
    return 0;
  }
  // File systems without unnamed files get a file with a hidden name from the start.
  if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
  return createNamed(mode, file_);
}

int ReplacementFile::createNamed(mode_t mode, FileDescriptor& file) {
  // A signal that ends the run finds the name it is to remove, or no file yet.
  const BlockedSignals blocked;
  for (int attempt = 0; attempt < namingAttempts; ++attempt) {
    std::string name = hiddenPrefix_ + randomPart();
    FileDescriptor created(
        ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (created.isOpen()) {
      lockNewFile(created.get());
      setHiddenName(std::move(name));
      file = std::move(created);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int ReplacementFile::linkDescriptorAt(const std::string& name) const {
  if (::linkat(file_.get(), "", folder_.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (!linkingRefused(errno)) return errno;
  // Linking by descriptor needs a privilege before Linux 6.10; the descriptor's /proc
  // entry does not, where /proc is there.
  const std::string procPath = "/proc/self/fd/" + std::to_string(file_.get());
  if (::linkat(AT_FDCWD, procPath.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int ReplacementFile::giveNamedCopy() {
  struct stat status {};
  if (::fstat(file_.get(), &status) != 0) return errno;
  FileDescriptor copy;
  int result = createNamed(S_IRUSR | S_IWUSR, copy);
  if (result == 0) result = copyStart(file_.get(), copy.get(), static_cast<std::size_t>(status.st_size));
  if (result == 0 && ::fchmod(copy.get(), status.st_mode & 07777) != 0) result = errno;
  if (result == 0 && ::fsync(copy.get()) != 0) result = errno;
  if (result != 0) {
    discard();
    return result;
  }
  file_ = std::move(copy);
  return 0;
}

int ReplacementFile::name() {
  if (!hiddenName_.empty()) return 0;
  const BlockedSignals blocked;
  for (int attempt = 0; attempt < namingAttempts; ++attempt) {
    std::string name = hiddenPrefix_ + randomPart();
    const int result = linkDescriptorAt(name);
    if (result == 0) {
      setHiddenName(std::move(name));
      return 0;
    }
    if (linkingRefused(result)) return giveNamedCopy();
    if (result != EEXIST) return result;
  }
  return EEXIST;
}

std::string ReplacementFile::keepAside() {
  std::string kept = hiddenName_ + "-kept";
  if (::renameat2(folder_.get(), hiddenName_.c_str(), folder_.get(), kept.c_str(), RENAME_NOREPLACE) != 0) {
    kept = hiddenName_;
  }
  clearHiddenName();
  return kept;
}

int ReplacementFile::close() { return ::close(file_.release()) == 0 ? 0 : errno; }

int ReplacementFile::linkTo(const std::string& targetName) {
  const int result = placeAt(targetName);
  // In place, the file is just the file: its lock goes.
  if (result == 0) {
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    (void)::fcntl(file_.get(), F_OFD_SETLK, &whole);
  }
  return result;
}

int ReplacementFile::placeAt(const std::string& targetName) {
  if (hiddenName_.empty()) {
    const int linked = linkDescriptorAt(targetName);
    if (!linkingRefused(linked)) return linked;
    if (const int copied = giveNamedCopy(); copied != 0) return copied;
  }
  // The hidden name moves to targetName in one step: a run killed between a link and
  // the removal of the hidden name would leave the file with a second link, which makes
  // every later run write it in place and keep the hidden name for good.
  const int folder = folder_.get();
  if (::renameat2(folder, hiddenName_.c_str(), folder, targetName.c_str(), RENAME_NOREPLACE) == 0) {
    clearHiddenName();
    return 0;
  }
  int result = errno;
  // A file system that cannot rename without replacing gets the link.
  if (result == EINVAL) result = ::linkat(folder, hiddenName_.c_str(), folder, targetName.c_str(), 0) == 0 ? 0 : errno;
  discard();
  return result;
}

int ReplacementFile::exchangeWith(const std::string& targetName) {
  if (const int named = name(); named != 0) return named;
  if (::renameat2(folder_.get(), hiddenName_.c_str(), folder_.get(), targetName.c_str(), RENAME_EXCHANGE) != 0) {
    return errno;
  }
  return 0;
}

int ReplacementFile::renameOver(const std::string& targetName) {
  if (::renameat(folder_.get(), hiddenName_.c_str(), folder_.get(), targetName.c_str()) != 0) return errno;
  clearHiddenName();
  return 0;
}

void ReplacementFile::discard() {
  if (hiddenName_.empty()) return;
  ::unlinkat(folder_.get(), hiddenName_.c_str(), 0);
  clearHiddenName();
}

void removeStaleReplacements(int folder, const std::string& targetName, const std::string& kept) {
  const std::string prefix = hiddenPrefixFor(targetName);
  const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return;
  DIR* const directory = ::fdopendir(opened);
  if (directory == nullptr) {
    ::close(opened);
    return;
  }
  while (const dirent* entry = ::readdir(directory)) {  // NOLINT(concurrency-mt-unsafe): single-threaded
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + randomPartLength || !name.starts_with(prefix) || name == kept) continue;
    struct stat status {};
    if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
      continue;
    }
    // A file that a run still holds locked is on its way, not left behind.
    const FileDescriptor candidate(
        ::openat(::dirfd(directory), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (candidate.isOpen() && !inUse(candidate.get())) ::unlinkat(::dirfd(directory), entry->d_name, 0);
  }
  ::closedir(directory);
}

}  // namespace config_document
