// Random documents and files over an alphabet of everything the syntax treats specially:
// what the written form gives must load back as the same document.

#include <gtest/gtest.h>

#include <random>

#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "random_choices.h"
#include "test_support.h"

namespace {

// Longer tokens such as the triple quote and the byte order mark are single pieces, so that short
// random strings contain them whole. The pieces with FF and FE bytes are not valid UTF-8.
const std::vector<std::string> nastyAlphabet = {
    "\"",       "'", "`",    "\"\"\"",       "#",        ";", "=", ":",       "[", "]", "\\", " ", "\t", "\r", "\n",
    "\xC2\xA0", "-", "\xFF", "\xEF\xBB\xBF", "\xFE\xFF", "a", "b", "DEFAULT", "."};

TEST(RoundTrip, WrittenDocumentsLoadBackUnchanged) {
  RandomChoices random(20261215);
  int written = 0;
  const int rounds = randomRounds(6000);
  for (int round = 0; round < rounds; ++round) {
    ConfigDocument document;
    const std::size_t sectionCount = random.uniform(3);
    // The bound is inclusive, so a document gets at least one section name even when the draw is
    // 0.
    for (std::size_t sectionIndex = 0; sectionIndex <= sectionCount; ++sectionIndex) {
      std::string sectionName = random.pieces(nastyAlphabet, 4);
      ConfigSection& section = document.section(sectionName);
      const std::size_t propertyCount = random.uniform(4);
      for (std::size_t propertyIndex = 0; propertyIndex < propertyCount; ++propertyIndex) {
        std::string name = random.pieces(nastyAlphabet, 4);
        // Only an empty name is left out; the assertion below expects addProperty to accept
        // whatever else the alphabet gives.
        if (name.empty()) continue;
        ASSERT_TRUE(section.addProperty(name, random.pieces(nastyAlphabet, 8)).ok());
      }
    }
    if (unwritableDocument(document)) continue;
    ++written;
    const std::string text = formatConfigText(document).value();
    // A text that fails to load gives "failure: " and a message here, so it shows up as a
    // difference too.
    ASSERT_EQ(loadOutcome(text), describeDocument(document)) << testing::PrintToString(text);
  }
  // Skipped documents prove nothing, so enough must have been written: more than 1000 of 6000
  // rounds, or more than 100 of 600 at 10 percent.
  EXPECT_GT(written, randomRounds(1000));
}

TEST(RoundTrip, LoadWriteLoadIsAFixedPoint) {
  const std::vector<std::string> fileAlphabet = {"\n",   "\n", "\n",     "\r\n", "[", "]",  "=",        " = ",
                                                 ":",    "k",  "v",      "s",    "-", "\"", "\"\"\"",   "`",
                                                 "'",    "#",  ";",      "\\",   " ", "\t", "\xC2\xA0", "\xEF\xBB\xBF",
                                                 "\xFF", ".",  "DEFAULT"};
  RandomChoices random(4);
  int loaded = 0;
  const int rounds = randomRounds(5000);
  for (int round = 0; round < rounds; ++round) {
    const std::string file = random.pieces(fileAlphabet, 40);
    const TemporaryFile temporary(file);
    ConfigResult<std::unique_ptr<ConfigDocument>> first = loadConfigDocument(temporary.path());
    if (!first.ok()) continue;
    ++loaded;
    // Documents without a written form are skipped in the test above, but one that came from a
    // file must always have one.
    ASSERT_EQ(unwritableDocument(*first.value()), std::nullopt) << testing::PrintToString(file);
    const std::string text = formatConfigText(*first.value()).value();
    const TemporaryFile rewritten(text);
    ConfigResult<std::unique_ptr<ConfigDocument>> second = loadConfigDocument(rewritten.path());
    ASSERT_TRUE(second.ok()) << testing::PrintToString(file) << " wrote " << testing::PrintToString(text);
    ASSERT_EQ(describeDocument(*second.value()), describeDocument(*first.value())) << testing::PrintToString(file);
    // The second text is compared with the first written text, not with the random file, whose own
    // layout need not survive the first writing.
    ASSERT_EQ(formatConfigText(*second.value()).value(), text);
  }
  EXPECT_GT(loaded, randomRounds(500));
}

}  // namespace
