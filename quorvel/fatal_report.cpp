#include "fatal_report.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "write_all.h"

namespace {

FileDescriptor heldLock;
std::vector<std::function<void()>> waitingOutput;

std::string localTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::array<char, 64> stamp{};
  if (::localtime_r(&now, &local) == nullptr) return "0000/00/00 00:00:00";
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y/%m/%d %H:%M:%S", &local);
  return {stamp.data(), length};
}

// The file that the C library reads for TZ, or empty text when TZ names none.
std::string timeZoneFile() {
  const char* const variable = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): single-threaded
  if (variable == nullptr) return {};
  std::string_view name = variable;
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return {};
  if (name.starts_with('/')) return std::string(name);
  const char* const folder = std::getenv("TZDIR");  // NOLINT(concurrency-mt-unsafe): single-threaded
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/" + std::string(name);
}

}  // namespace

void prepareTimeStamps() {
  const std::string file = timeZoneFile();
  struct stat status {};
  if (!file.empty() && ::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    ::unsetenv("TZ");  // NOLINT(concurrency-mt-unsafe): single-threaded
  }
  // localtime_r reads the time zone once, so no later report reads it again.
  ::tzset();
}

void writeStandardOutput(std::string_view text) { (void)writeAll(STDOUT_FILENO, text); }

void holdLockUntilOutput(FileDescriptor lock) { heldLock = std::move(lock); }

void writeAfterLock(std::function<void()> writer) { waitingOutput.push_back(std::move(writer)); }

void releaseLockAndWriteOutput() {
  heldLock.reset();
  std::vector<std::function<void()>> writers = std::move(waitingOutput);
  waitingOutput.clear();
  for (const std::function<void()>& writer : writers) {
    try {
      writer();
    } catch (...) {  // out of memory: the report still goes out
    }
  }
}

void reportFatal(std::string_view message) {
  releaseLockAndWriteOutput();
  std::string report = localTimeStamp();
  report.append(" ").append(message);
  if (!report.ends_with('\n')) report.push_back('\n');
  (void)writeAll(STDERR_FILENO, report);
  std::_Exit(1);
}
