#include "fatal_report.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

#include "write_all.h"

namespace {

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

void writeStandardOutput(std::string_view text) { (void)writeAll(STDOUT_FILENO, text); }

void reportFatal(std::string_view message) {
  std::string report = localTimeStamp();
  report.append(" ").append(message);
  if (!report.ends_with('\n')) report.push_back('\n');
  (void)writeAll(STDERR_FILENO, report);
  std::_Exit(1);
}
