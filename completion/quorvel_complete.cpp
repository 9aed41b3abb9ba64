// quorvel-complete: the names that bash completion offers for quorvel, read from
// /etc/default/ovrin with the same loader as the command, so that completion never
// disagrees with what a run reads. The file is only read: no seeding, no lock, no
// rewrite.
//
//   quorvel-complete sections            every section name, one a line
//   quorvel-complete properties SECTION  the names of the properties that SECTION sees:
//                                        its own, then its parent sections', nearest
//                                        first, each name once
//
// Exit status 0; 1 with nothing printed when the file cannot be loaded or the
// arguments are wrong.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "config-document/load_config_document.h"

namespace {

using config_document::ConfigDocument;
using config_document::ConfigProperty;
using config_document::ConfigSection;

void printLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The names that the section can set: its own, then those of its parents, nearest first.
void printPropertyNames(const ConfigDocument& document, std::string_view sectionName) {
  std::unordered_set<std::string_view> printed;
  for (const ConfigSection* section : document.lookupSections(sectionName)) {
    for (const ConfigProperty& property : section->properties()) {
      if (printed.insert(property.name()).second) printLine(property.name());
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (!((mode == "sections" && argc == 2) || (mode == "properties" && argc == 3))) return 1;
  auto loaded = config_document::loadConfigDocument("/etc/default/ovrin");
  if (!loaded.ok()) return 1;
  const ConfigDocument& document = *loaded.value();
  if (mode == "sections") {
    for (const ConfigSection& section : document.sections()) printLine(section.name());
  } else {
    printPropertyNames(document, argv[2]);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
