// The library against a model of its own rules that shares no code with it: the pass
// that a run uses, and the whole document, must give what the reference model gives for
// files of every form the syntax has and for updates whose names and values need
// quoting or cannot be written at all. This test sees the library's public headers only.

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "library_updates.h"
#include "random_choices.h"
#include "reference_model.h"

namespace {

using config_document::ConfigUpdate;

// The table below fills a case by position, so the order of these fields matters to it.
struct ManualCase {
  const char* rule;
  std::string file;
  ConfigUpdate update;
  // The listing holds the section's own properties, not those it inherits: setting k in a.b.c when
  // just [a] holds it changes the text under [a] and leaves the listing empty.
  reference::UpdateOutcome expected;
};

// The model first, on the manual's own examples, worked out by hand: the model is only
// worth holding the library against where it says what the manual says.
TEST(ReferenceModel, GivesWhatTheManualSays) {
  // The default section is written first and without a header, and a blank line ends each section,
  // so an expected text begins with a line feed when the default section is empty.
  const ManualCase cases[] = {
      {"the written form",
       "mode = fast\n[net]\nretries: 3\nproxy =\n[spare]\n",
       {"net", "retries", "5"},
       {"mode=fast\n\n[net]\nretries=5\nproxy=\n\n[spare]\n\n", {{"retries", "5"}, {"proxy", ""}}}},
      {"comments, spacing and one pair of quotes go",
       "; c\n  k = 'a b' ; note\nj = \"x\"\n",
       {"", "n", "1"},
       {"k=a b\nj=x\nn=1\n\n", {{"k", "a b"}, {"j", "x"}, {"n", "1"}}}},
      {"a quoted value over lines, a continued value",
       "a = \"\"\"x\n y\"\"\" ; c\nb = one \\\n   two\n",
       {"", "c", "3"},
       {"a=\"\"\"x\n y\"\"\"\nb=one two\nc=3\n\n", {{"a", "x\n y"}, {"b", "one two"}, {"c", "3"}}}},
      {"numbered names, within each section",
       "- = a\n[s]\n- = b\n- = c\n",
       {"s", "n", "1"},
       {"\"#1\"=a\n\n[s]\n\"#1\"=b\n\"#2\"=c\nn=1\n\n", {{"#1", "b"}, {"#2", "c"}, {"n", "1"}}}},
      {"a section named twice is one",
       "[s]\nk = 1\n[t]\n[s]\nk = 2\nj = 3\n",
       {"t", "x", "y"},
       {"\n[s]\nk=2\nj=3\n\n[t]\nx=y\n\n", {{"x", "y"}}}},
      {"a property that only a parent holds changes there",
       "[a]\nk = 1\n",
       {"a.b.c", "k", "2"},
       {"\n[a]\nk=2\n\n[a.b.c]\n\n", {}}},
      {"names that need quotes", "", {"", "a=b", "v"}, {"\"a=b\"=v\n\n", {{"a=b", "v"}}}},
      {"values that need quotes", "", {"", "k", " padded "}, {"k=\"\"\" padded \"\"\"\n\n", {{"k", " padded "}}}},
      {"a value whose first line holds triple quotes",
       "",
       {"", "k", "a\"\"\"\nb"},
       {"k=`a\"\"\"\nb`\n\n", {{"k", "a\"\"\"\nb"}}}},
      {"a first name that begins with a byte-order mark",
       "",
       {"", "\xEF\xBB\xBFk", "1"},
       {"\xEF\xBB\xBF\xEF\xBB\xBFk=1\n\n", {{"\xEF\xBB\xBFk", "1"}}}},
      {"an unclosed quoted value",
       "k = \"\"\"abc\ndef",
       {"", "k", "1"},
       {"failure: missing closing key quote from \"\\\"\\\"\\\"abc\\n\" to \"def\"", {}}},
      {"a line feed in a property name",
       "",
       {"", "k\nx", "1"},
       {"refused: property name \"k\\nx\" holds a line feed", {}}},
  };
  for (const ManualCase& c : cases) {
    // Every case is compared on the same line, so the trace tells which rule failed; EXPECT rather
    // than ASSERT lets the cases after it run.
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(reference::throughTheModel(c.file, c.update), c.expected);
  }
}

// The pieces of the files: white space of several kinds, names and values that read
// plainly and that do not, bytes that are not UTF-8.
const std::vector<std::string> spaces = {"", "", " ", "  ", "\t", "\xC2\xA0", "\xE3\x80\x80", "\v"};
// A carriage return counts as white space and is trimmed from a plain value, but it stays in a
// quoted value that runs over lines.
const std::vector<std::string> lineEnds = {"\n", "\n", "\n", "\r\n"};
// A header ends at its last "]", so "[a]b]" names "a]b", and the spaces of " a " are kept. Names
// compare exactly: "DEFAULT" goes back to the default section, "default" is another one. The
// parents of "a..b" are "a." and then "a".
const std::vector<std::string> sectionNames = {"a",       "a.b",     "a.b.c", "b",   ".x",  "a.",       "a..b",
                                               "DEFAULT", "default", " a ",   "a]b", "[a]", "\xC3\xA9", "s\xFF"};
// None of these holds a delimiter or begins like a comment, a header or a quote, so reading takes
// them unquoted. "-x" is an ordinary name, since only a whole "-" is numbered.
const std::vector<std::string> plainNames = {"k", "j", "key", "x y", "a#b", "k\"", "\xC3\xA9", "-x", "k'", "n\xFF"};
// Quotes do not keep a "-" from being numbered, because the name is trimmed and compared after
// they are gone: " - " becomes "#1" too. A written "#1" can therefore meet a numbered one, and the
// later value replaces the earlier.
const std::vector<std::string> quotedNames = {"k", "#1", "a=b", "x:y", "[s", "; c", " padded ", "j", "-", " - "};
// Reading removes one pair of quotes at most: '"x"' keeps its double quotes, and "a"b" stays whole
// because it holds three of them. The word with \xA0 is split into two literals because the b
// would otherwise count as another hexadecimal digit.
const std::vector<std::string> words = {"v",
                                        "two words",
                                        "'q'",
                                        "\"q\"",
                                        "a#b",
                                        "a;b",
                                        "x ; c",
                                        "\xC3\xA9",
                                        "''",
                                        "'\"x\"'",
                                        "\"a\"b\"",
                                        "k = v",
                                        "\"",
                                        "'",
                                        "\"\"",
                                        "a\xC2\xA0"
                                        "b",
                                        "[s]",
                                        "\xFF\xFE"};
// These stand right before a closing quote and may hold that quote themselves, since a value ends
// at the last quote string on its line: nine double quotes in a row read as a value of three.
const std::vector<std::string> quotedTexts = {"", "x", " a ", "a\"b", "#;", "\\", "`", "\"\"\"", "k = v", "\xC3\xA9"};
// Texts for the lines of a value over several lines, which its quote would close early.
const std::vector<std::string> tripleQuotedLines = {"", "x", " a ", "a\"b", "#;", "\\", "`", "k = v"};
// Triple quotes are harmless between back quotes, and a value with them on an early line must be
// written in back quotes again.
const std::vector<std::string> backQuotedLines = {"", "x", " a ", "a\"b", "#;", "\\", "\"\"\"", "k = v"};

std::string nameForm(RandomChoices& random) {
  const std::string& quotedName = random.pick(quotedNames);
  switch (random.below(6)) {
    case 0: return "-";
    case 1: return "\"" + quotedName + "\"";
    case 2: return "`" + quotedName + "`";
    // Even a name of one byte makes the line seven bytes long, the least at which reading takes
    // three double quotes as the opening quote of a name.
    case 3: return "\"\"\"" + quotedName + "\"\"\"";
    default: return random.pick(plainNames);
  }
}

// The value of a property line, from the delimiter on, with its line end and the lines
// that it takes after its own.
std::string valueForm(RandomChoices& random, const std::string& end) {
  const std::string& text = random.pick(quotedTexts);
  switch (random.below(9)) {
    case 0: return "\"\"\"" + text + "\"\"\"" + random.pick({"", " ; c", " x"}) + end;
    // The backslash after the closing quote does not continue the value: reading looks for an
    // opening quote before it looks at the end of the line.
    case 1: return "`" + text + "`" + random.pick({"", " \\", " # c"}) + end;
    // The line ends become part of the value. Only the last of the three lines may hold triple
    // quotes, because the first line that holds them ends the value.
    case 2: {
      const std::string& line = random.pick(tripleQuotedLines);
      return "\"\"\"" + line + end + random.pick(tripleQuotedLines) + end + text + "\"\"\"" +
             random.pick({"", " ; c"}) + end;
    }
    // The "[s]" line is text inside the value here and must not open a section.
    case 3: return "`" + random.pick(backQuotedLines) + end + "[s]" + end + "\"\"\"" + text + "`" + end;
    // The backslash is looked for before a comment is cut off, so "x ; c \" followed by "v" gives
    // "x ; c v". If the second line ends with a backslash too, the optional blank line stops the
    // value; without it, the value goes on into whatever the file holds next.
    case 4:
      return random.pick(words) + " \\" + end + random.pick(spaces) + random.pick(words) + random.pick({"", " \\"}) +
             end + random.pick({"", "\n"});
    case 5: return "";  // an empty value: the line end alone
    // The comment is cut off first, then the rest is trimmed and loses its quotes: "'q' ; c" gives
    // q. The cut also falls inside a word, so "a#b" gives a.
    default: return random.pick(words) + random.pick(spaces) + random.pick({"", "", " ; c", "# c"}) + end;
  }
}

// A file of the forms the syntax has; now and then a line that does not load.
std::string randomFile(RandomChoices& random) {
  // The first three are byte-order marks, which reading skips without decoding anything
  // differently. The last is an incomplete mark: its bytes stay, so a "[" right after them no
  // longer begins a header.
  std::string file = random.oneIn(3) ? random.pick({"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE", "\xEF\xBB"}) : "";
  // This counts pieces rather than lines, as a value may span several. With no pieces the file is
  // empty or holds just the bytes chosen above.
  const std::size_t lines = random.below(14);
  for (std::size_t line = 0; line < lines; ++line) {
    const std::string& end = random.pick(lineEnds);
    const std::string& indent = random.pick(spaces);
    switch (random.below(12)) {
      case 0: file += indent + end; break;
      case 1: file += indent + random.pick({"#", ";"}) + " comment" + end; break;
      case 2:
      case 3: file += indent + "[" + random.pick(sectionNames) + "]" + random.pick({"", "", " ; c", " x"}) + end; break;
      case 4:
        // Kept rare because the first bad line ends the load. Some depend on what surrounds them:
        // an unclosed value runs on to a later line that holds its quote and fails only if there
        // is none, and """=1 fails for an empty name before "\n" but for a missing closing quote
        // before "\r\n", which brings it to seven bytes.
        if (random.oneIn(8)) {
          file += random.pick({"key", "= v", "[unclosed", "[]", "\"open = v", "\"\" = v", "`k`", "\"\"\"=1",
                               "\"\"\"open = v", "k = \"\"\"never closed", "k = `never closed"}) +
                  end;
          break;
        }
        [[fallthrough]];
      default:
        // C++ leaves the order in which the operands of + are evaluated open, so another compiler
        // may make these draws in a different order.
        file += indent + nameForm(random) + random.pick(spaces) + random.pick({"=", "=", ":"}) + random.pick(spaces) +
                valueForm(random, end);
    }
  }
  // The last line without its line feed, now and then.
  if (random.oneIn(6) && file.ends_with('\n')) file.pop_back();
  return file;
}

// The empty name and "DEFAULT" mean the same section. No file above has a "new" section, so that
// one is added at the end, and "a\nb" cannot stand in a header, which is read from a single line.
const std::vector<std::string> updateSections = {"",   "DEFAULT", "a",       "a.b", "a.b.c",    ".x",
                                                 "a.", "new",     "new.sub", " a ", "\xC3\xA9", "a\nb"};
// A quote after the first character needs no quoting, so e"` is written plain. The name that
// begins with "#" needs quotes but holds all three kinds, and " k" would be trimmed even in
// quotes, so neither has a form that reads back the same.
const std::vector<std::string> updateNames = {
    "k",        "j",  "#1", "#2", "x y", "a=b",        "[s",          ";c", "q\"q",     "b`b",           "e\"`",
    "e`\"",     "-x", "-",  " k", "k\n", "q\"`\"\"\"", "#q\"`\"\"\"", "",   "\xC3\xA9", "\xEF\xBB\xBFk", "\xFE\xFFk",
    "k\xC2\xA0"};
// What matters for a value over lines is which quotes stand before its last line: a"""\nb` fits in
// back quotes, as its own back quote is on the last line, while """x`\ny has both kinds on its
// first line and fits in neither.
const std::vector<std::string> updateValues = {"9",
                                               "",
                                               " padded ",
                                               "two\nlines",
                                               "#;",
                                               "'q'",
                                               "\"q\"",
                                               "x\\",
                                               "\"\"\"",
                                               "`b`",
                                               "a\"\"\"\nb`",
                                               "\"\"\"x`\ny",
                                               "\r\n",
                                               "\xC3\xA9\xC2\xA0",
                                               "ends \"",
                                               "\"\"\"\n\"\"\"",
                                               "line\r",
                                               "a\"\"\"b",
                                               "`\n\"\"\"\nend",
                                               "\xFF",
                                               "'a'b'",
                                               "\\\n"};

TEST(ReferenceModel, ThePassAndTheDocumentGiveWhatTheModelGives) {
  RandomChoices random(20261216);
  std::size_t stored = 0;
  std::size_t failures = 0;
  std::size_t refusals = 0;
  std::size_t storedWithQuotes = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string file = randomFile(random);
    const ConfigUpdate update{random.pick(updateSections), random.pick(updateNames), random.pick(updateValues)};
    const reference::UpdateOutcome expected = reference::throughTheModel(file, update);
    // PrintToString escapes control characters and stray bytes, so a failing file can be copied
    // from the message into a case of its own.
    const std::string described = testing::PrintToString(file) + " [" + testing::PrintToString(update.section) + "] " +
                                  testing::PrintToString(update.property) + " = " +
                                  testing::PrintToString(update.value);
    // ASSERT ends the test at the first difference, so the counts below are checked only after
    // full agreement.
    ASSERT_EQ(reference::throughThePass(file, update), expected) << described;
    // A stored document cannot begin with this prefix or with "failure: ": its first line starts
    // with a name, a quote or a line feed, and a plain name holds no colon. Refused updates are
    // compared for the pass alone.
    if (expected.text.starts_with("refused: ")) {
      ++refusals;
      continue;
    }
    ASSERT_EQ(reference::throughTheDocument(file, update), expected) << described;
    if (expected.text.starts_with("failure: ")) {
      ++failures;
      continue;
    }
    ++stored;
    // An estimate from the text, used for nothing but the count: it looks for a quote right after
    // "=" or at the start of a later line, which may also be a line inside a value.
    const bool quotes =
        expected.text.find("=\"\"\"") != std::string::npos || expected.text.find("=`") != std::string::npos ||
        expected.text.find("\n\"") != std::string::npos || expected.text.find("\n`") != std::string::npos;
    storedWithQuotes += quotes ? 1 : 0;
  }
  // The generator reaches each outcome often, and names and values that need quotes.
  std::cout << "model and library agree: " << stored << " stored (" << storedWithQuotes
            << " with quoted names or values), " << failures << " failed loads, " << refusals << " refusals\n";
  // The three outcomes add up to the number of rounds, and storedWithQuotes is a part of stored.
  // Changing the lists or the odds above moves these counts, and a bound that fails means an
  // outcome has become too rare for the agreement to say much.
  EXPECT_GT(stored, 5000U);
  EXPECT_GT(storedWithQuotes, 2000U);
  EXPECT_GT(failures, 1000U);
  EXPECT_GT(refusals, 1000U);
}

}  // namespace
