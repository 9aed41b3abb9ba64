// The pass that writes a file while it reads it must give exactly what the whole
// document gives: the same written text, the same listing, the same failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "line_scanner.h"
#include "test_support.h"
#include "update_statistics.h"

namespace {

struct Outcome {
  std::string text;  // the written form, or "failure: " and the message
  std::vector<std::pair<std::string, std::string>> listing;
  bool wholeDocument = false;

  bool operator==(const Outcome& other) const { return text == other.text && listing == other.listing; }
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << testing::PrintToString(outcome.text) << " listing " << testing::PrintToString(outcome.listing);
}

// What the run did before the pass: the whole document, updated and written.
Outcome throughTheDocument(std::string_view file, const ConfigUpdate& update) {
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocumentText(file);
  if (!loaded.ok()) return {"failure: " + loaded.error().message(), {}};
  ConfigDocument& document = *loaded.value();
  document.section(update.section).property(update.property)->setValue(std::string(update.value));
  ConfigResult<std::string> text = formatConfigText(document);
  if (!text) return {"failure: " + text.error().message(), {}};
  Outcome outcome{text.value(), {}};
  for (const ConfigProperty& property : document.section(update.section).properties()) {
    outcome.listing.emplace_back(property.name(), property.value());
  }
  return outcome;
}

Outcome fromResult(ConfigResult<ConfigListing> result, const ConfigStringSink& sink, std::size_t wholeBefore) {
  if (!result.ok()) return {"failure: " + result.error().message(), {}};
  std::vector<std::pair<std::string, std::string>> listing;
  for (const auto& [name, value] : result.value()) listing.emplace_back(name, value);
  return {sink.text(), std::move(listing), wholeDocumentUpdates() > wholeBefore};
}

Outcome throughThePass(std::string_view file, const ConfigUpdate& update) {
  ConfigStringSink sink;
  const std::size_t before = wholeDocumentUpdates();
  return fromResult(updateConfigText(file, update, sink), sink, before);
}

Outcome throughThePassOverAFile(std::string_view file, const ConfigUpdate& update) {
  const TemporaryFile temporary(file);
  ConfigStringSink sink;
  const std::size_t before = wholeDocumentUpdates();
  return fromResult(updateConfigFile(temporary.path(), update, sink), sink, before);
}

bool isWritableUpdate(const ConfigUpdate& update) {
  return !update.property.empty() && !unwritableSectionName(update.section) &&
         !unwritablePropertyName(update.property) && !unwritableValue(update.value);
}

struct PassCase {
  const char* description;
  std::string file;
  ConfigUpdate update;
  bool wholeDocument;
};

// The shapes that the pass handles on its own, or hands to the whole document.
TEST(UpdatePass, GivesWhatTheWholeDocumentGives) {
  const PassCase cases[] = {
      {"a property of the target", "a = 1\n[s]\nk = 1\nj = 2\n[t]\nx = y\n", {"s", "k", "9"}, false},
      {"a new property", "[s]\nk = 1\n[t]\n", {"s", "n", "v"}, false},
      {"a missing section", "[s]\nk = 1\n", {"new", "n", "v"}, false},
      {"the default section", "; c\nk = 1\n[s]\nk = 2\n", {"", "k", "3"}, false},
      {"a parent before its child", "[a]\nk = 1\n[b]\n[a.b]\nj = 2\n", {"a.b", "k", "3"}, false},
      {"a child before its parent", "[a.b]\nj = 2\n[b]\nz = 1\n[a]\nk = 1\n", {"a.b", "k", "3"}, false},
      {"a child that holds the name", "[a]\nk = 1\n[a.b]\nk = 2\n", {"a.b", "k", "3"}, false},
      {"a missing middle level", "[a]\nk = 1\n[x]\n", {"a.b.c", "k", "3"}, false},
      {"the empty prefix", "k = 1\n[s]\n", {".x", "k", "3"}, false},
      {"a repeated name", "[s]\nk = 1\nj = 2\nk = 3\n[t]\n", {"t", "n", "v"}, false},
      {"a repeated name in the default section", "\xEF\xBB\xBFk = 1\nk = 2\n[t]\n", {"t", "n", "v"}, false},
      {"numbered names and a quoted one", "[s]\n- = a\n\"#1\" = b\n- = c\n", {"t", "n", "v"}, false},
      {"a quoted name before numbered ones", "[s]\n\"#2\" = b\n- = a\n- = c\n", {"t", "n", "v"}, false},
      {"multi-line values", "[s]\nk = \"\"\"a\nb\"\"\"\nj = x \\\n  y\n", {"s", "k", "z"}, false},
      {"a byte-order mark in a name", "\xEF\xBB\xBF\xEF\xBB\xBFk = 1\n", {"", "j", "2"}, false},
      {"a section opened twice", "[s]\nk = 1\n[t]\n[s]\nj = 2\n", {"t", "n", "v"}, true},
      {"a header naming the default section", "k = 1\n[DEFAULT]\nj = 2\n", {"", "k", "3"}, true},
      {"a load failure", "[s]\nk = 1\nbroken\n", {"s", "k", "2"}, false},
      // Values that look plain on their line but would read back otherwise if written so.
      {"three double quotes that end the file", "k = \"\"\"", {"", "j", "1"}, false},
      {"a backslash before an inline comment", "k = x\\ ;c\n", {"", "j", "1"}, false},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.description);
    const Outcome expected = throughTheDocument(c.file, c.update);
    const Outcome pass = throughThePass(c.file, c.update);
    EXPECT_EQ(pass, expected);
    if (!pass.text.starts_with("failure")) {
      EXPECT_EQ(pass.wholeDocument, c.wholeDocument);
    }
    EXPECT_EQ(throughThePassOverAFile(c.file, c.update), expected);
  }
}

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  std::size_t uniform(std::size_t maximum) { return std::uniform_int_distribution<std::size_t>(0, maximum)(engine_); }
  const std::string& pick(const std::vector<std::string>& choices) { return choices[uniform(choices.size() - 1)]; }

 private:
  std::mt19937 engine_;
};

const std::vector<std::string> sectionNames = {"a", "a.b", "a.b.c", "b", "DEFAULT", ".x", "a.", "c.d"};
const std::vector<std::string> propertyNames = {"k", "j", "#1", "#2", "x y", "\xEF\xBB\xBFk", "a=b", "z"};
const std::vector<std::string> valueTexts = {
    "1",  "",   "two words", "\"\"\"q\"\"\"", "`b`", "'s'", "v ; c", "\"\"\"multi\nline\"\"\"", "cont \\\n  inued",
    "\\", "x#y"};
const std::vector<std::string> lineEnds = {"\n", "\n", "\r\n"};

// A file of the shapes that matter to the pass: sections that come, repeat and nest,
// repeated and numbered names, every form of value, comments and blank lines.
std::string randomFile(Random& random) {
  std::string file = random.uniform(8) == 0 ? "\xEF\xBB\xBF" : "";
  const std::size_t lines = random.uniform(14);
  for (std::size_t line = 0; line < lines; ++line) {
    const std::string& end = random.pick(lineEnds);
    switch (random.uniform(9)) {
      case 0:
      case 1: file += "[" + random.pick(sectionNames) + "]" + end; break;
      case 2: file += "; comment" + end; break;
      case 3: file += end; break;
      case 4: file += "- = " + random.pick(valueTexts) + end; break;
      case 5: file += "\"" + random.pick(propertyNames) + "\" = " + random.pick(valueTexts) + end; break;
      default: {
        const std::string& name = random.pick(propertyNames);
        const bool plain = name.find_first_of("=#\xEF") == std::string::npos;
        file += (plain ? name : "`" + name + "`") + " = " + random.pick(valueTexts) + end;
      }
    }
  }
  return file;
}

TEST(UpdatePass, RandomFilesAndUpdatesGiveWhatTheWholeDocumentGives) {
  const std::vector<std::string> targets = {"", "a", "a.b", "a.b.c", "b", ".x", "new", "a.new", "DEFAULT.y"};
  const std::vector<std::string> values = {"9", "", "two\nlines", "#;", " padded "};
  Random random(20261215);
  int passes = 0;
  int wholeDocuments = 0;
  int failures = 0;
  const int rounds = randomRounds(20000);
  for (int round = 0; round < rounds; ++round) {
    const std::string file = randomFile(random);
    const ConfigUpdate update{random.pick(targets), random.pick(propertyNames), random.pick(values)};
    if (!isWritableUpdate(update)) continue;
    // The document read the general way is the reference for the pass with every scanner.
    useLineScanner(LineScanner::none);
    const Outcome expected = throughTheDocument(file, update);
    Outcome pass;
    for (const LineScanner scanner : {LineScanner::none, LineScanner::portable, LineScanner::sse2, LineScanner::avx2}) {
      useLineScanner(scanner);  // the widest this machine has, at most
      pass = throughThePass(file, update);
      ASSERT_EQ(pass, expected) << testing::PrintToString(file) << " " << update.section << "/" << update.property
                                << " scanner " << static_cast<int>(scanner);
    }
    if (expected.text.starts_with("failure")) {
      ++failures;
    } else {
      ++(pass.wholeDocument ? wholeDocuments : passes);
    }
  }
  useLineScanner(fastestLineScanner());
  EXPECT_GT(passes, randomRounds(5000));
  EXPECT_GT(wholeDocuments, randomRounds(1000));
  EXPECT_GT(failures, randomRounds(100));
}

// Files larger than the pass's buffer, with lines longer than it, read from a file.
TEST(UpdatePass, LargeFilesAndLongLinesGiveWhatTheWholeDocumentGives) {
  Random random(7);
  const int rounds = randomRounds(6);
  for (int round = 0; round < rounds; ++round) {
    std::string file;
    std::size_t section = 0;
    while (file.size() < (std::size_t{3} << 20U)) {
      if (random.uniform(20) == 0) file += "[s" + std::to_string(++section) + "]\n";
      if (random.uniform(2000) == 0) {
        file += "long = " + std::string(random.uniform(3) << 20U, 'x') + "\n";
      } else if (random.uniform(500) == 0) {
        file += "k = \"\"\"" + std::string(random.uniform(200000), 'q') + "\n" + std::string(70000, 'r') + "\"\"\"\n";
      } else {
        file += "k" + std::to_string(random.uniform(30)) + " = v" + std::to_string(random.uniform(99)) + "\n";
      }
    }
    for (const ConfigUpdate& update :
         {ConfigUpdate{"s3", "k1", "changed"}, ConfigUpdate{"", "k2", "top"}, ConfigUpdate{"x.y", "long", "n"}}) {
      const Outcome expected = throughTheDocument(file, update);
      ASSERT_EQ(throughThePassOverAFile(file, update), expected) << round << " " << update.section;
    }
  }
}

}  // namespace
