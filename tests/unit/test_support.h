#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_document.h"
#include "described_document.h"

// The tests speak of the library's own names.
using namespace config_document;  // NOLINT(google-build-using-namespace)

// A file in a new temporary directory, removed with the directory when the object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view content);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// describeDocument of the document that loading fileContent gives, or "failure: " and
// the load's message. The content is loaded twice, from a file and from bytes, and
// both must give the same outcome.
std::string loadOutcome(std::string_view fileContent);

struct LoadCase {
  std::string input;
  std::string expected;  // describeDocument of the result, or "failure: " and the message
};

// Checks loadOutcome for each case.
void expectLoads(const std::vector<LoadCase>& cases);

// The rounds that a random property test runs: fullCount, or the share of it that
// QUORVEL_RANDOM_ROUNDS_PERCENT (1 to 100) asks for, at least one: shorter runs for a
// build that runs under an emulator. Thresholds on what the rounds met scale alike.
int randomRounds(int fullCount);
