// The pass that writes a file while it reads it must give exactly what the whole
// document gives, and what the reference model gives: the same written text, the same
// listing, the same failure or refusal. Here: files of every shape, read through both
// entries that take a descriptor, and random files and updates.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "library_updates.h"
#include "line_scanners.h"
#include "random_choices.h"
#include "reference_model.h"
#include "test_support.h"
#include "update_pass_outcomes.h"

namespace {

using reference::throughTheDocument;
using reference::throughTheModel;
using reference::throughThePass;
using reference::UpdateOutcome;

// The shapes of file that the pass tells apart: sections it writes as they come, holds,
// merges or passes over, blocks it reads again, values it cannot write plain.
TEST(UpdatePass, GivesWhatTheWholeDocumentGives) {
  const PassCase cases[] = {
      {"a property of the target", "a = 1\n[s]\nk = 1\nj = 2\n[t]\nx = y\n", {"s", "k", "9"}},
      {"a new property", "[s]\nk = 1\n[t]\n", {"s", "n", "v"}},
      {"a missing section", "[s]\nk = 1\n", {"new", "n", "v"}},
      {"the default section", "; c\nk = 1\n[s]\nk = 2\n", {"", "k", "3"}},
      {"a parent before its child", "[a]\nk = 1\n[b]\n[a.b]\nj = 2\n", {"a.b", "k", "3"}},
      {"a child before its parent", "[a.b]\nj = 2\n[b]\nz = 1\n[a]\nk = 1\n", {"a.b", "k", "3"}},
      {"a child that holds the name", "[a]\nk = 1\n[a.b]\nk = 2\n", {"a.b", "k", "3"}},
      {"a missing middle level", "[a]\nk = 1\n[x]\n", {"a.b.c", "k", "3"}},
      {"the empty prefix", "k = 1\n[s]\n", {".x", "k", "3"}},
      {"a repeated name", "[s]\nk = 1\nj = 2\nk = 3\n[t]\n", {"t", "n", "v"}},
      {"a repeated name in the default section", "\xEF\xBB\xBFk = 1\nk = 2\n[t]\n", {"t", "n", "v"}},
      {"numbered names and a quoted one", "[s]\n- = a\n\"#1\" = b\n- = c\n", {"t", "n", "v"}},
      {"a quoted name before numbered ones", "[s]\n\"#2\" = b\n- = a\n- = c\n", {"t", "n", "v"}},
      {"multi-line values", "[s]\nk = \"\"\"a\nb\"\"\"\nj = x \\\n  y\n", {"s", "k", "z"}},
      {"a byte-order mark in a name", "\xEF\xBB\xBF\xEF\xBB\xBFk = 1\n", {"", "j", "2"}},
      {"a section opened twice", "[s]\nk = 1\n[t]\n[s]\nj = 2\n", {"t", "n", "v"}},
      {"a section opened three times, the target",
       "[s]\nk = 1\n[t]\nx = 1\n[s]\nj = 2\n[u]\n[s]\nk = 3\n",
       {"s", "j", "9"}},
      {"a parent opened again after its child", "[a]\n[a.b]\nj = 1\n[a]\nk = 1\n", {"a.b", "k", "2"}},
      {"numbered names in two blocks", "[s]\n- = a\n- = b\n[t]\n[s]\n- = c\n", {"t", "n", "v"}},
      {"a repeated name in a later block", "[s]\nk = 1\n[t]\n[s]\nj = 2\nj = 3\nk = 4\n", {"t", "n", "v"}},
      {"a header naming the default section", "k = 1\n[DEFAULT]\nj = 2\n", {"", "k", "3"}},
      {"default headers before any property", "[DEFAULT]\nk = 1\n[s]\n[DEFAULT]\nk = 2\n", {"s", "k", "3"}},
      {"a byte-order mark before a default header", "\xEF\xBB\xBF[DEFAULT]\n\xEF\xBB\xBFk = 1\n", {"", "j", "2"}},
      {"a header line inside a quoted value", "[s]\nk = \"\"\"\n[s]\n\"\"\"\n[t]\n", {"s", "k", "1"}},
      {"a header indented by other white space", "[s]\nk = 1\n\xC2\xA0 [s]\nj = 2\n", {"t", "n", "v"}},
      {"a section opened again after a load failure", "[s]\nk = 1\nbroken\n[s]\n", {"t", "n", "v"}},
      {"a load failure", "[s]\nk = 1\nbroken\n", {"s", "k", "2"}},
      // Values that look plain on their line but would read back otherwise if written so.
      {"three double quotes that end the file", "k = \"\"\"", {"", "j", "1"}},
      {"a backslash before an inline comment", "k = x\\ ;c\n", {"", "j", "1"}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.description);
    const UpdateOutcome expected = throughTheDocument(c.file, c.update);
    EXPECT_EQ(throughTheModel(c.file, c.update), expected);
    EXPECT_EQ(throughThePass(c.file, c.update), expected);
    EXPECT_EQ(throughThePassOverAFile(c.file, c.update), expected);
  }
}

// Both entries that take a descriptor read the whole file whatever its position, and
// leave the position as it was; a name repeated in a block sends the pass back to the
// block's start, which is a position in the file.
TEST(UpdatePass, EntriesThatTakeADescriptorReadTheWholeFileAndLeaveItsPosition) {
  const std::string file = "a = 1\n[s]\nk = 1\nj = 2\nk = 3\n[t]\nx = y\n";
  const ConfigUpdate update{"t", "x", "z"};
  const UpdateOutcome expected = throughTheDocument(file, update);
  const TemporaryFile temporary(file);
  for (const off_t position : {off_t{0}, off_t{6}, off_t{20}, static_cast<off_t>(file.size())}) {
    SCOPED_TRACE(position);
    const int descriptor = ::open(temporary.path().c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::lseek(descriptor, position, SEEK_SET), position);
    ConfigStringSink sink;
    EXPECT_EQ(reference::outcomeOf(updateConfigFile(descriptor, temporary.path(), update, sink), sink), expected);
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), position);
    ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(descriptor, temporary.path());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(describeDocument(*loaded.value()), describeDocument(*loadConfigDocumentText(file).value()));
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), position);
    ::close(descriptor);
  }
}

const std::vector<std::string> sectionNames = {"a", "a.b", "a.b.c", "b", "DEFAULT", ".x", "a.", "c.d"};
const std::vector<std::string> propertyNames = {"k", "j", "#1", "#2", "x y", "\xEF\xBB\xBFk", "a=b", "z"};
const std::vector<std::string> valueTexts = {
    "1",  "",   "two words", "\"\"\"q\"\"\"", "`b`", "'s'", "v ; c", "\"\"\"multi\nline\"\"\"", "cont \\\n  inued",
    "\\", "x#y"};
const std::vector<std::string> lineEnds = {"\n", "\n", "\r\n"};

// A file of the shapes that matter to the pass: sections that come, repeat and nest,
// repeated and numbered names, every form of value, comments and blank lines.
std::string randomFile(RandomChoices& random) {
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

// Every update, also one that the written form cannot carry: the reference model says
// which are refused, and with which reason.
TEST(UpdatePass, RandomFilesAndUpdatesGiveWhatTheWholeDocumentGives) {
  const std::vector<std::string> targets = {"", "a", "a.b", "a.b.c", "b", ".x", "new", "a.new", "DEFAULT.y"};
  // The last value holds three double quotes and a back quote on its first line.
  const std::vector<std::string> values = {"9", "", "two\nlines", "#;", " padded ", "\"\"\"x`\ny"};
  std::vector<LineScanner> scanners = scannersOfThisMachine();
  scanners.insert(scanners.begin(), LineScanner::none);
  RandomChoices random(20261215);
  int stored = 0;
  int failures = 0;
  int refusals = 0;
  const int rounds = randomRounds(20000);
  for (int round = 0; round < rounds; ++round) {
    const std::string file = randomFile(random);
    const ConfigUpdate update{random.pick(targets), random.pick(propertyNames), random.pick(values)};
    const UpdateOutcome expected = throughTheModel(file, update);
    const bool refused = expected.text.starts_with("refused: ");
    // The document read the general way, and the pass read so and with every scanner.
    if (!refused) {
      ASSERT_EQ(reference::updateOfTheDocument(loadTextWith(LineScanner::none, file), update), expected)
          << testing::PrintToString(file);
    }
    for (const LineScanner scanner : scanners) {
      ConfigStringSink sink;
      ASSERT_EQ(reference::outcomeOf(updateTextWith(scanner, file, update, sink), sink), expected)
          << testing::PrintToString(file) << " " << update.section << "/" << update.property << " scanner "
          << scannerName(scanner);
    }
    // The text written, in the written form already, where the same update mostly writes
    // the text again as it is: the lines the pass takes straight through.
    if (!refused && !expected.text.starts_with("failure")) {
      ASSERT_EQ(throughThePass(expected.text, update), throughTheModel(expected.text, update))
          << testing::PrintToString(expected.text);
    }
    if (refused) {
      ++refusals;
    } else if (expected.text.starts_with("failure")) {
      ++failures;
    } else {
      ++stored;
    }
  }
  EXPECT_GT(stored, randomRounds(5000));
  EXPECT_GT(failures, randomRounds(100));
  EXPECT_GT(refusals, randomRounds(100));
}

}  // namespace
