// What the fault-injection library does with every call on a watched path, whatever it
// faults: which paths are watched, which faults are chosen, and the trace, the crash and
// the pause that a test may ask for before the call.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "fault_injection.h"

namespace fault_injection {

namespace {

// Whether a list of items separated by separator holds one for which match is true.
template <typename Match>
bool anyItem(std::string_view list, char separator, Match match) {
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    if (match(list.substr(0, end))) return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
}

// Waits for the test, once, before the first watched call named call.
void pauseBefore(const char* call) {
  static bool paused = false;
  static long seen = 0;
  const char* const chosen = std::getenv("QUORVEL_TEST_PAUSE_BEFORE");
  if (paused || chosen == nullptr) return;
  const std::string_view choice = chosen;
  const std::size_t hash = choice.find('#');
  if (choice.substr(0, hash) != call) return;
  if (++seen < (hash == std::string_view::npos ? 1 : std::atol(chosen + hash + 1))) return;
  paused = true;
  const auto mark = [](const char* path) {
    const int file = next<int (*)(const char*, int, ...)>("open")(path, O_WRONLY | O_CREAT, 0666);
    if (file >= 0) next<int (*)(int)>("close")(file);
  };
  mark("/opt/pause/paused");
  const timespec pause{0, 5'000'000};
  for (int wait = 0; wait < 4000; ++wait) {
    if (::access("/opt/pause/resume", F_OK) == 0) {
      mark("/opt/pause/resumed");
      return;
    }
    ::nanosleep(&pause, nullptr);
  }
}

// Every call on /etc/default passes here before it is made.
void observe(const char* call, std::string_view target) {
  static long count = 0;
  ++count;
  pauseBefore(call);
  if (const char* trace = std::getenv("QUORVEL_TEST_TRACE")) {
    const int log = next<int (*)(const char*, int, ...)>("open")(trace, O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string line = std::string(call) + " " + std::string(target) + "\n";
    next<ssize_t (*)(int, const void*, size_t)>("write")(log, line.data(), line.size());
    next<int (*)(int)>("close")(log);
  }
  if (const char* crashAt = std::getenv("QUORVEL_TEST_CRASH_AT"); crashAt != nullptr && std::atol(crashAt) == count) {
    ::_exit(99);
  }
}

}  // namespace

bool faultChosen(std::string_view fault) {
  static const char* const chosen = std::getenv("QUORVEL_TEST_FAULTS");
  return chosen != nullptr && anyItem(chosen, ',', [&](std::string_view item) { return item == fault; });
}

std::string targetOf(int descriptor) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool isWatched(std::string_view path) {
  static const char* const chosen = std::getenv("QUORVEL_TEST_WATCH");
  return anyItem(chosen != nullptr ? chosen : "/etc/default", ':',
                 [&](std::string_view prefix) { return !prefix.empty() && path.starts_with(prefix); });
}

// The path that name names relative to the folder open at directory.
std::string pathAt(int directory, const char* name) {
  if (name == nullptr) return {};
  if (name[0] == '/' || directory == AT_FDCWD) return name;
  const std::string folder = targetOf(directory);
  return name[0] == '\0' ? folder : folder + "/" + name;
}

// A path as given, or the file behind a /proc/self/fd entry.
std::string resolvedPath(const char* path) {
  if (path == nullptr) return {};
  constexpr std::string_view procFolder = "/proc/self/fd/";
  if (std::string_view(path).starts_with(procFolder)) return targetOf(std::atoi(path + procFolder.size()));
  return path;
}

// Whether descriptor is on /etc/default; observes the call when it is.
bool watchedDescriptor(const char* call, int descriptor) {
  const std::string target = targetOf(descriptor);
  if (!isWatched(target)) return false;
  observe(call, target);
  return true;
}

bool watchedPath(const char* call, const std::string& path) {
  if (!isWatched(path)) return false;
  observe(call, path);
  return true;
}

int failWith(int errorNumber) {
  errno = errorNumber;
  return -1;
}

// Whether path lies under /proc and the run is to find no /proc.
bool underProc(const char* path) {
  return path != nullptr && std::string_view(path).starts_with("/proc/") && faultChosen("no-proc");
}

}  // namespace fault_injection
