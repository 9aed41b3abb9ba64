// Round trip of the written form. The input is either a configuration file (load, write,
// load must give the same document and the same text again, and the pass that writes
// an updated file while it reads it must give what the reference model gives and, for
// an update that the written form can carry, what the updated document gives) or, after
// a leading zero byte, a document to build (writing it and loading the text must give it
// back, unless the writer refuses one of its names or values).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config-document/config_update.h"
#include "config-document/written_form.h"
#include "described_document.h"
#include "fuzz_input.h"
#include "library_updates.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "round trip broken: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool sameDocument(const ConfigDocument& left, const ConfigDocument& right) {
  return describeDocument(left) == describeDocument(right);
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

// The model's %q knows the unprintable characters that the tests use, not all of
// Unicode's: two reports of an unclosed quoted value agree on their kind alone.
bool sameOutcome(const reference::UpdateOutcome& pass, const reference::UpdateOutcome& model) {
  constexpr std::string_view unclosed = "failure: missing closing key quote from ";
  if (pass.text.starts_with(unclosed) && model.text.starts_with(unclosed)) return true;
  return pass == model;
}

// An update named by the input's last two bytes, so that the fuzzer reaches the sections
// and names of the file, and values that need quotes or that no form can carry.
void checkPassAgreesWithDocument(std::string_view input) {
  static const char* const sections[] = {"", "a", "a.b", "DEFAULT", "s", ".x", "a.b.c", "new"};
  static const char* const names[] = {"k", "a", "#1", "x", "new", "-", "a=b", " k"};
  static const char* const values[] = {"set", "",       " padded ", "two\nlines",  "#;",         "'q'",
                                       "x\\", "\"\"\"", "`b`",      "a\"\"\"\nb`", "\"\"\"x`\ny"};
  const std::size_t seed = input.empty() ? 0 : static_cast<unsigned char>(input.back());
  const std::size_t valueSeed = input.size() < 2 ? 0 : static_cast<unsigned char>(input[input.size() - 2]);
  const ConfigUpdate update{sections[seed % 8], names[(seed / 8) % 8], values[valueSeed % 11]};
  const reference::UpdateOutcome passed = reference::throughThePass(input, update);
  const reference::UpdateOutcome modelled = reference::throughTheModel(input, update);
  if (!sameOutcome(passed, modelled)) fail("the pass and the reference model disagree", input);
  if (modelled.text.starts_with("refused: ")) return;
  if (reference::throughTheDocument(input, update) != passed) fail("the pass and the whole document disagree", input);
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
