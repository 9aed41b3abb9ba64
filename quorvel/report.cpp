#include "report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "config-document/shown_text.h"
#include "system_error.h"
#include "whole_io.h"

using config_document::ConfigError;
using config_document::escapeControlCharacters;
using support::Deadline;
using support::writeAllWaiting;

namespace {

constexpr std::string_view outOfMemory = "❌ Failed to set property: out of memory\n";

// The beginning of the report line of a failure at each step of an update, in the order
// of ConfigError::Step, and of one to write the output.
constexpr std::array<std::string_view, 9> stepBeginnings = {
    "❌ Failed to lock config file: ",
    "❌ Failed to open default config template: ",
    "❌ Failed to create default config file: ",
    "❌ Failed to copy default config content: ",
    "❌ Failed to load INI file: ",
    "❌ Failed to set property: ",
    "❌ Failed to open file for writing: ",
    "❌ Failed to write config file: ",
    "❌ Failed to flush config folder: ",
};
static_assert(stepBeginnings.size() == static_cast<std::size_t>(ConfigError::Step::flushFolder) + 1);
constexpr std::string_view outputBeginning = "❌ Failed to write output: ";

using TimeStamp = std::array<char, 64>;

// "2024/03/05 09:07:02 ", in stamp; gives its length. Allocates nothing.
std::size_t writeTimeStamp(TimeStamp& stamp) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) local = std::tm{};
  const int length = std::snprintf(stamp.data(), stamp.size(), "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return length > 0 ? std::min(static_cast<std::size_t>(length), stamp.size() - 1) : 0;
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

int writeStandardOutput(std::string_view text, const Deadline& deadline) {
  return writeAllWaiting(STDOUT_FILENO, text, deadline);
}

namespace {

// Writes the report line "BEGINNING MESSAGE" (writeReport).
void writeReportLine(std::string_view beginning, std::string_view text, const Deadline& deadline) {
  TimeStamp stamp{};
  const std::string_view timeStamp(stamp.data(), writeTimeStamp(stamp));
  try {
    std::string line(beginning);
    line.append(text).append("\n");
    const std::string_view message = line;
    std::string report(timeStamp);
    if (isTerminal(STDERR_FILENO)) {
      // The line feeds that end a report are its own.
      const std::size_t end = message.find_last_not_of('\n') + 1;
      report.append(escapeControlCharacters(message.substr(0, end))).append(message.substr(end));
    } else {
      report.append(message);
    }
    if (!report.ends_with('\n')) report.push_back('\n');
    (void)writeAllWaiting(STDERR_FILENO, report, deadline);
  } catch (...) {  // out of memory: a report that needs none
    const std::array<iovec, 2> report = {iovec{const_cast<char*>(timeStamp.data()), timeStamp.size()},
                                         iovec{const_cast<char*>(outOfMemory.data()), outOfMemory.size()}};
    [[maybe_unused]] const ssize_t written = ::writev(STDERR_FILENO, report.data(), static_cast<int>(report.size()));
  }
}

}  // namespace

void writeReport(const ConfigError& failure, const Deadline& deadline) {
  writeReportLine(stepBeginnings[static_cast<std::size_t>(failure.step())], failure.message(), deadline);
}

void writeOutputReport(int errorNumber, const Deadline& deadline) {
  writeReportLine(outputBeginning, support::systemErrorMessage("write", "standard output", errorNumber), deadline);
}

bool isTerminal(int descriptor) {
  static const bool standardOutput = ::isatty(STDOUT_FILENO) == 1;
  static const bool standardError = ::isatty(STDERR_FILENO) == 1;
  return descriptor == STDOUT_FILENO ? standardOutput : descriptor == STDERR_FILENO && standardError;
}
