/*
 * Builds a new file in the target's directory and puts it in place either by a link, which fails
 * if the name is taken, or by a rename, which replaces what stands there. create comes first and
 * leaves the file open, unnamed or under a hidden name. An empty hiddenPath_ marks the unnamed
 * case, and the later steps branch on it. removeStaleReplacements needs no object: it finds
 * leftovers by the prefix and length that naming uses.
 */
#include "replacement_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_paths.h"

namespace {

constexpr std::string_view hiddenSuffix = ".quorvel-";
constexpr std::size_t randomPartLength = 6;
constexpr int namingAttempts = 100;

std::string hiddenPrefixFor(const std::string& targetPath) {
  return "." + baseNameOf(targetPath) + std::string(hiddenSuffix);
}

// Six letters and digits; a name taken by chance is retried with others.
std::string randomPart() {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, randomPartLength> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    // Early in boot there may be no entropy yet; the name need not be secret, only new.
    static unsigned counter = 0;
    const auto seed = static_cast<unsigned>(::getpid()) * 2654435761U + counter++;
    // The largest shift is 5 * 5 = 25, within the 32 bits of seed; the counter makes the next
    // retry's name differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string part;
  // Byte 200 gives 200 % 62 = 14, the letter O.
  for (const unsigned char byte : bytes) part.push_back(alphabet[byte % alphabet.size()]);
  return part;
}

}  // namespace

int ReplacementFile::create(const std::string& targetPath, mode_t mode) {
  const std::string directory = directoryOf(targetPath);
  hiddenPrefix_ = directory + "/" + hiddenPrefixFor(targetPath);
  // O_EXCL is left out, since with O_TMPFILE it would forbid linking the file to a name later.
  file_ = FileDescriptor(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (file_.isOpen()) return 0;
  // File systems without unnamed files get a file with a hidden name from the start.
  if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
  for (int attempt = 0; attempt < namingAttempts; ++attempt) {
    std::string path = hiddenPrefix_ + randomPart();
    // O_EXCL makes a taken name, even a dangling symbolic link, fail with EEXIST, which leads to
    // another try.
    file_ = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file_.isOpen()) {
      hiddenPath_ = std::move(path);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int ReplacementFile::linkDescriptorAt(const std::string& path) const {
  if (::linkat(file_.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  // Linking by descriptor needs a privilege; the descriptor's /proc entry does not.
  const std::string procPath = "/proc/self/fd/" + std::to_string(file_.get());
  // The /proc entry is itself a symbolic link, so without AT_SYMLINK_FOLLOW the call would try to
  // link that entry instead of the open file.
  if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int ReplacementFile::giveHiddenName() {
  if (!hiddenPath_.empty()) return 0;
  for (int attempt = 0; attempt < namingAttempts; ++attempt) {
    std::string path = hiddenPrefix_ + randomPart();
    const int result = linkDescriptorAt(path);
    if (result == 0) {
      hiddenPath_ = std::move(path);
      return 0;
    }
    if (result != EEXIST) return result;
  }
  return EEXIST;
}

int ReplacementFile::linkTo(const std::string& targetPath) {
  if (hiddenPath_.empty()) return linkDescriptorAt(targetPath);
  // The errno is saved before discard, whose unlink could overwrite it.
  const int result = ::link(hiddenPath_.c_str(), targetPath.c_str()) == 0 ? 0 : errno;
  discard();
  return result;
}

int ReplacementFile::renameOver(const std::string& targetPath) {
  if (const int named = giveHiddenName(); named != 0) return named;
  // release gives up ownership first, so file_ cannot close the same number again. On failure
  // hiddenPath_ stays set, and discard still removes the file.
  if (::close(file_.release()) != 0) return errno;
  if (::rename(hiddenPath_.c_str(), targetPath.c_str()) != 0) return errno;
  // The hidden name is gone after the rename; forgetting it keeps discard from unlinking a later
  // file of that name.
  hiddenPath_.clear();
  return 0;
}

void ReplacementFile::discard() {
  if (hiddenPath_.empty()) return;
  ::unlink(hiddenPath_.c_str());
  hiddenPath_.clear();
}

void removeStaleReplacements(const std::string& targetPath) {
  const std::string directoryPath = directoryOf(targetPath);
  const std::string prefix = hiddenPrefixFor(targetPath);
  DIR* const directory = ::opendir(directoryPath.c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = ::readdir(directory)) {  // NOLINT(concurrency-mt-unsafe): single-threaded
    const std::string_view name = entry->d_name;
    // For app.ini the prefix .app.ini.quorvel- has 17 characters, so only names of exactly 23
    // match.
    if (name.size() != prefix.size() + randomPartLength || !name.starts_with(prefix)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
      ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
  }
  ::closedir(directory);
}
