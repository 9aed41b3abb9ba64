/*
 * Gives the tests temporary files, load results as text and scaled round counts. expectLoads
 * passes each input through loadOutcome, whose TemporaryFile lives until both loads are done.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <unistd.h>

#include "config-document/load_config_document.h"

TemporaryFile::TemporaryFile(std::string_view content) {
  std::string pattern = "/tmp/quorvel-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  path_ = directory_ + "/ovrin";
  std::ofstream(path_, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The file goes first, since rmdir removes only an empty directory.
TemporaryFile::~TemporaryFile() {
  ::unlink(path_.c_str());
  ::rmdir(directory_.c_str());
}

std::string loadOutcome(std::string_view fileContent) {
  const TemporaryFile file(fileContent);
  const std::string fromFile = describeLoad(loadConfigDocument(file.path()));
  EXPECT_EQ(describeLoad(loadConfigDocumentText(fileContent)), fromFile) << "from bytes and from a file";
  return fromFile;
}

void expectLoads(const std::vector<LoadCase>& cases) {
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(loadOutcome(c.input), c.expected);
  }
}

int randomRounds(int fullCount) {
  const char* percent = std::getenv("QUORVEL_RANDOM_ROUNDS_PERCENT");  // NOLINT(concurrency-mt-unsafe)
  if (percent == nullptr) return fullCount;
  char* end = nullptr;
  const long share = std::strtol(percent, &end, 10);
  if (*percent == '\0' || *end != '\0' || share < 1 || share > 100) {
    throw std::invalid_argument("QUORVEL_RANDOM_ROUNDS_PERCENT is not a number from 1 to 100");
  }
  // The product is taken in long long so that it cannot overflow int; 6 rounds at 10 percent give
  // 0, raised to 1.
  return std::max(1, static_cast<int>(static_cast<long long>(fullCount) * share / 100));
}
