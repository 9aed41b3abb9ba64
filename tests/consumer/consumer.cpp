// Loads the file named by its argument, prints the value of a.b's "k", which it inherits
// from section a, sets a property with a value over two lines, writes the document and
// reads the written text back, which must give the same text again.

#include <cstdio>
#include <string>

#include "config-document/load_config_document.h"
#include "config-document/written_form.h"

using config_document::ConfigDocument;
using config_document::ConfigProperty;
using config_document::ConfigResult;

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = config_document::loadConfigDocument(argv[1]);
  if (!loaded.ok()) {
    std::printf("failed: %s\n", loaded.error().message().c_str());
    return 1;
  }
  ConfigDocument& document = *loaded.value();
  const ConfigDocument& reader = document;
  const ConfigProperty* inherited =
      reader.findSection("a.b") == nullptr ? nullptr : reader.findSection("a.b")->findProperty("k");
  const std::string value = inherited == nullptr ? "(none)" : std::string(inherited->value());
  std::printf("k = %s\n", value.c_str());

  document.section("a.b").property("banner")->setValue("two\nlines; # kept");
  const std::string written = config_document::formatConfigText(document).value();
  ConfigResult<std::unique_ptr<ConfigDocument>> reloaded = config_document::loadConfigDocumentText(written);
  if (!reloaded.ok() || config_document::formatConfigText(*reloaded.value()).value() != written) {
    std::printf("the written text does not read back\n");
    return 1;
  }
  std::printf("%s", written.c_str());
  return 0;
}
