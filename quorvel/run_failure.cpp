/*
 * Builds the failures that end a run and their report text: systemFailure pairs a stage with a
 * system error message, and reportLine later uses that stage as an index to choose the words
 * before the message.
 */
#include "run_failure.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "system_error.h"

namespace {

// The beginning of the report line of each stage, in the order of Stage.
constexpr std::array<std::string_view, 10> reportBeginnings = {
    "❌ Failed to lock config file: ",
    "❌ Failed to open default config template: ",
    "❌ Failed to create default config file: ",
    "❌ Failed to copy default config content: ",
    "❌ Failed to load INI file: ",
    "❌ Failed to set property: ",
    "❌ Failed to open file for writing: ",
    "❌ Failed to write config file: ",
    "❌ Failed to flush config folder: ",
    "❌ Failed to write output: ",
};
// Catches a stage added at the end without its text, but not two entries in the wrong order.
static_assert(reportBeginnings.size() == static_cast<std::size_t>(Stage::output) + 1);

}  // namespace

std::string reportLine(const RunFailure& failure) {
  // Stage::load has the value 4 and so picks the fifth entry, the one about loading the INI file.
  std::string line(reportBeginnings[static_cast<std::size_t>(failure.stage)]);
  line.append(failure.message).append("\n");
  return line;
}

RunFailure systemFailure(Stage stage, std::string_view operation, std::string_view path, int errorNumber) {
  return {stage, support::systemErrorMessage(operation, path, errorNumber)};
}
