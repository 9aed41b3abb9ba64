// The floor for a run that changes the file: what any program must do to replace a file
// so that a crash leaves the former text or the new one. It reads the file, writes the
// same bytes to a new unnamed file in its folder, flushes it, names it, renames it over
// the file and flushes the folder; nothing else.
//
//   durable-replace FILE

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) return fail("usage: durable-replace FILE");
  const std::string path = argv[1];
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string hidden = folder + ".durable-replace.new";
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return fail("open");
  std::vector<char> text;
  std::vector<char> buffer(std::size_t{1} << 16);
  for (ssize_t count = 0; (count = ::read(source, buffer.data(), buffer.size())) > 0;) {
    text.insert(text.end(), buffer.data(), buffer.data() + count);
  }
  ::close(source);
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int file = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (directory < 0 || file < 0) return fail("open a new file");
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(file, text.data() + done, text.size() - done);
    if (count <= 0) return fail("write");
    done += static_cast<std::size_t>(count);
  }
  if (::fsync(file) != 0) return fail("fsync");
  const std::string procPath = "/proc/self/fd/" + std::to_string(file);
  ::unlink(hidden.c_str());
  if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) return fail("linkat");
  if (::rename(hidden.c_str(), path.c_str()) != 0) return fail("rename");
  if (::fsync(directory) != 0) return fail("fsync the folder");
  return 0;
}
