#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <unistd.h>

#include "load_config_document.h"
#include "quoted_text.h"

TemporaryFile::TemporaryFile(std::string_view content) {
  std::string pattern = "/tmp/quorvel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  path_ = directory_ + "/ovrin";
  std::ofstream(path_, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

TemporaryFile::~TemporaryFile() {
  ::unlink(path_.c_str());
  ::rmdir(directory_.c_str());
}

std::string describeDocument(const ConfigDocument& document) {
  std::string text;
  for (const ConfigSection& section : document.sections()) {
    if (!text.empty()) text += " ";
    text.append(quoteText(section.name())).append(" {");
    bool first = true;
    for (const ConfigProperty& property : section.properties()) {
      if (!first) text += ", ";
      text.append(quoteText(property.name())).append("=").append(quoteText(property.value()));
      first = false;
    }
    text += "}";
  }
  return text;
}

std::string loadOutcome(std::string_view fileContent) {
  const TemporaryFile file(fileContent);
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(file.path());
  return loaded.ok() ? describeDocument(*loaded.value()) : "failure: " + loaded.error().message();
}

void expectLoads(const std::vector<LoadCase>& cases) {
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(loadOutcome(c.input), c.expected);
  }
}
