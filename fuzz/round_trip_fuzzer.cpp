// Round trip of the written form. The input is either a configuration file (load, write,
// load must give the same document and the same text again, and the pass that writes
// an updated file while it reads it must give what the updated document gives) or, after
// a leading zero byte, a document to build (writing it and loading the text must give it
// back, unless the writer refuses one of its names or values).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config-document/config_update.h"
#include "config-document/written_form.h"
#include "fuzz_input.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "round trip broken: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool sameDocument(const ConfigDocument& left, const ConfigDocument& right) {
  if (left.sections().size() != right.sections().size()) return false;
  for (std::size_t s = 0; s < left.sections().size(); ++s) {
    const ConfigSection& a = left.sections()[s];
    const ConfigSection& b = right.sections()[s];
    if (a.name() != b.name() || a.properties().size() != b.properties().size()) return false;
    auto other = b.properties().begin();
    for (const ConfigProperty& property : a.properties()) {
      if (property.name() != other->name() || property.value() != other->value()) return false;
      ++other;
    }
  }
  return true;
}

void checkWrittenLoadsBack(const ConfigDocument& document) {
  const std::string text = formatConfigText(document).value();
  ConfigResult<std::unique_ptr<ConfigDocument>> again = loadText(text);
  if (!again.ok()) fail(again.error().message().c_str(), text);
  if (!sameDocument(document, *again.value())) fail("another document", text);
  if (formatConfigText(*again.value()).value() != text) fail("another text", text);
}

// Builds a document from "section \x01 name \x01 value \x02 ..." records.
void checkBuiltDocument(std::string_view input) {
  ConfigDocument document;
  while (!input.empty()) {
    const std::size_t end = input.find('\x02');
    std::string_view record = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const std::size_t first = record.find('\x01');
    const std::size_t second = first == std::string_view::npos ? first : record.find('\x01', first + 1);
    if (second == std::string_view::npos) continue;
    ConfigSection& section = document.section(record.substr(0, first));
    const std::string_view name = record.substr(first + 1, second - first - 1);
    if (!name.empty()) (void)section.addProperty(name, record.substr(second + 1));
  }
  if (!formatConfigText(document).ok()) {
    // Refused, so the document must hold what the written form cannot carry.
    if (!unwritableDocument(document)) fail("a writable document was refused", input);
    return;
  }
  checkWrittenLoadsBack(document);
}

// An update named by the input's first bytes, so that the fuzzer reaches the sections
// and names of the file: the pass and the whole document must agree on it.
void checkPassAgreesWithDocument(std::string_view input) {
  static const char* const sections[] = {"", "a", "a.b", "DEFAULT", "s", ".x", "a.b.c", "new"};
  static const char* const names[] = {"k", "a", "#1", "x", "new", "-"};
  const std::size_t seed = input.empty() ? 0 : static_cast<unsigned char>(input.back());
  const ConfigUpdate update{sections[seed % 8], names[(seed / 8) % 6], "set"};
  ConfigStringSink sink;
  ConfigResult<ConfigListing> passed = updateConfigText(input, update, sink);
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadText(input);
  if (!loaded.ok()) {
    if (passed.ok() || passed.error().message() != loaded.error().message()) fail("another failure", input);
    return;
  }
  // The only name or value here that the written form cannot carry is the name "-".
  if (unwritablePropertyName(update.property)) {
    if (passed.ok() || passed.error().kind() != ConfigLoadError::Kind::unwritable) fail("not refused", input);
    return;
  }
  if (!passed.ok()) fail("the pass failed where the document did not", input);
  ConfigDocument& document = *loaded.value();
  document.section(update.section).property(update.property)->setValue(std::string(update.value));
  if (sink.text() != formatConfigText(document).value()) fail("the pass wrote another text", input);
  const ConfigListing& listed = passed.value();
  auto next = listed.begin();
  for (const ConfigProperty& property : document.section(update.section).properties()) {
    if (next == listed.end() || next->name != property.name() || next->value != property.value()) {
      fail("the pass listed another section", input);
    }
    ++next;
  }
  if (next != listed.end()) fail("the pass listed more", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with('\0')) {
    checkBuiltDocument(input.substr(1));
    return 0;
  }
  checkPassAgreesWithDocument(input);
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadText(input);
  if (!loaded.ok()) return 0;
  if (unwritableDocument(*loaded.value())) fail("a loaded document was refused", input);
  checkWrittenLoadsBack(*loaded.value());
  return 0;
}
