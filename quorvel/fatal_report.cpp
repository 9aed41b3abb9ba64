#include "fatal_report.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

namespace {

void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(descriptor, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::string localTimeStamp() {
  ::tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::array<char, 64> stamp{};
  if (::localtime_r(&now, &local) == nullptr) return "0000/00/00 00:00:00";
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y/%m/%d %H:%M:%S", &local);
  return {stamp.data(), length};
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void reportFatal(std::string_view message) {
  std::string report = localTimeStamp();
  report.append(" ").append(message);
  if (!report.ends_with('\n')) report.push_back('\n');
  writeAll(STDERR_FILENO, report);
  std::_Exit(1);
}
