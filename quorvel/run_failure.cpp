#include "run_failure.h"

#include <string_view>

#include "system_error.h"

std::string reportLine(const RunFailure& failure) {
  const auto beginning = [](Stage stage) -> std::string_view {
    switch (stage) {
      case Stage::lock: return "❌ Failed to lock config file: ";
      case Stage::openTemplate: return "❌ Failed to open default config template: ";
      case Stage::createConfigFile: return "❌ Failed to create default config file: ";
      case Stage::copyTemplate: return "❌ Failed to copy default config content: ";
      case Stage::load: return "❌ Failed to load INI file: ";
      case Stage::setProperty: return "❌ Failed to set property: ";
      case Stage::openForWriting: return "❌ Failed to open file for writing: ";
      case Stage::write: return "❌ Failed to write config file: ";
      case Stage::flushFolder: return "❌ Failed to flush config folder: ";
    }
    return "❌ Failed: ";
  };
  std::string line(beginning(failure.stage));
  line.append(failure.message).append("\n");
  return line;
}

RunFailure systemFailure(Stage stage, std::string_view operation, std::string_view path, int errorNumber) {
  return {stage, support::systemErrorMessage(operation, path, errorNumber)};
}
