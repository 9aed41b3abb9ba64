/*
 * Splits paths as plain text and resolves a chain of symbolic links one lstat and readlink at a
 * time, using the folder split to place relative targets.
 */
#include "file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string followLinks(const std::string& path) {
  constexpr int maximumLinks = 40;
  std::string current = path;
  for (int link = 0; link < maximumLinks; ++link) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    // The extra byte tells a whole target from a cut one: a result that fills the buffer ends the
    // walk at the link itself.
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return current;
    target.resize(static_cast<std::size_t>(length));
    if (target.starts_with('/')) {
      current = std::move(target);
    } else {
      // A relative target counts from the link's own folder: "b/c" read at "/etc/a" gives
      // "/etc/b/c".
      current = directoryOf(current).append("/").append(target);
    }
  }
  // Reached after 40 links, as in a loop; the path may still name a link.
  return current;
}
