// The loader on any bytes: it must give a document or a message, never crash, hang or
// read out of bounds, and a document must keep the promises of its type. Every kind of
// line scanner must give what the general reader alone gives.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "described_document.h"
#include "fuzz_input.h"
#include "line_scanners.h"

namespace {

void check(bool promise, const char* what) {
  if (promise) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string general = describeLoad(loadTextWith(LineScanner::none, input));
  check(describeLoad(loadTextWith(LineScanner::portable, input)) == general,
        "the portable line scanner reads as the general reader");
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadText(input);
  check(describeLoad(loaded) == general, "the fastest line scanner reads as the general reader");
  if (!loaded.ok()) {
    check(!loaded.error().message().empty(), "a failure has a message");
    return 0;
  }
  ConfigDocument& document = *loaded.value();
  check(document.sections().front().name() == ConfigDocument::defaultSectionName, "the default section is first");
  for (const ConfigSection& section : document.sections()) {
    check(!section.name().empty(), "section names are not empty");
    check(document.findSection(section.name()) == &section, "each section is found by its name");
    std::size_t count = 0;
    for (const ConfigProperty& property : section.properties()) {
      check(!property.name().empty(), "property names are not empty");
      check(document.findSection(section.name())->findProperty(property.name()) == &property,
            "each property is found by its name in its own section");
      ++count;
    }
    check(count == section.properties().size(), "a section counts its properties");
  }
  return 0;
}
