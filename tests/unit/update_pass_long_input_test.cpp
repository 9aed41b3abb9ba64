// The pass that writes a file while it reads it gives what the whole document gives for
// input longer than what it holds at once: blocks longer than it keeps, files larger
// than its buffer, lines longer than the buffer, failing ones among them, and header
// lines longer than its search for repeated headers holds.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "config-document/config_update.h"
#include "library_updates.h"
#include "random_choices.h"
#include "test_support.h"
#include "update_pass_outcomes.h"

namespace {

using reference::throughTheDocument;
using reference::throughTheModel;
using reference::throughThePass;
using reference::UpdateOutcome;

// A block written as it comes keeps its text in memory while a name may repeat, up to a
// limit; past it, the block's other names are read ahead, and the block is held if one
// repeats, wherever it stands.
TEST(UpdatePass, ABlockLongerThanWhatIsKeptIsReadAheadForItsNames) {
  std::string longBlock;
  for (int index = 0; longBlock.size() < (std::size_t{3} << 20U) / 2; ++index) {
    longBlock += "name" + std::to_string(index) + " = " + std::string(40, 'v') + "\n";
  }
  const struct {
    const char* description;
    std::string file;
  } cases[] = {
      {"no name repeats", "[s]\n" + longBlock + "[t]\n"},
      {"the last name repeats the first", "[s]\n" + longBlock + "name0 = last\n[t]\n"},
      {"a quoted name repeats a numbered one", "[s]\n- = a\n" + longBlock + "\"#1\" = b\n"},
      {"a long line first", "[s]\nk = " + std::string(std::size_t{2} << 20U, 'x') + "\nj = 1\nk = 2\n"},
      {"values of every form after the limit",
       "[s]\n" + longBlock +
           "a = x ; c\nb = 'q'\nc = x \\\n  y\nd = \"\"\"m\n[x]\n\"\"\"\ne = `p\nq`\nname3 = r\n[t]\n"},
      {"in the default section", "\xEF\xBB\xBFk = 1\n" + longBlock + "\xEF\xBB\xBFk = 2\n"},
      // Values longer than the buffer, left in the file while the rest is read ahead.
      {"long values, quoted and numbered", "[s]\nk = '" + std::string(std::size_t{2} << 20U, 'x') +
                                               "'\n- = " + std::string(300000, 'y') + "\n- = \"" +
                                               std::string(300000, 'z') + "\" ; c\nj = 1\n[t]\n"},
      {"a long value past the limit, its name repeated after it",
       "[s]\n" + longBlock + "z = " + std::string(300000, 'y') + "\nz = 2\n"},
      {"long lines among those read ahead", "[s]\na = " + std::string(std::size_t{2} << 20U, 'x') + "\nb = y ; " +
                                                std::string(300000, 'c') + "\n; " + std::string(300000, 'c') +
                                                "\nc = " + std::string(300000, 'w') + " \\\n  more\nd = 1\n[t]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    for (const ConfigUpdate& update : {ConfigUpdate{"t", "n", "v"}, ConfigUpdate{"s", "name7", "changed"}}) {
      const UpdateOutcome expected = throughTheDocument(c.file, update);
      EXPECT_EQ(throughThePass(c.file, update), expected);
      EXPECT_EQ(throughThePassOverAFile(c.file, update), expected);
    }
  }
}

// Files larger than the pass's buffer, with lines longer than it, read from a file.
TEST(UpdatePass, LargeFilesAndLongLinesGiveWhatTheWholeDocumentGives) {
  RandomChoices random(7);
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
      const UpdateOutcome expected = throughTheDocument(file, update);
      ASSERT_EQ(throughThePassOverAFile(file, update), expected) << round << " " << update.section;
    }
  }
}

// A value on a line longer than the buffer is read in one pass over the line and copied
// from the file: every shape that its reading and its written form depend on, at both
// ends of the value, around its middle and past the line's end, with a buffer of 4 KiB.
TEST(UpdatePass, LinesLongerThanTheBufferGiveWhatTheWholeDocumentGives) {
  constexpr std::size_t buffer = 4096;
  // White space of one and of several bytes.
  const std::vector<std::string> spaces = {" ", "\t", "\r", "\xC2\xA0", "\xE3\x80\x80"};
  const std::vector<std::string> inner = {"x", "'",      "\"", "#", ";",        "\\",
                                          "`", "\"\"\"", "=",  " ", "\xC2\xA0", "\xE3\x80\x80"};
  RandomChoices random(1216);
  const auto run = [&random](std::size_t most) { return std::string(random.uniform(most), 'v'); };
  const auto blanks = [&](std::size_t most) { return random.pieces(spaces, most); };
  const auto longValue = [&]() {
    std::string value =
        random.pieces(inner, 3) + run(3 * buffer) + random.pieces(inner, 2) + run(3 * buffer) + random.pieces(inner, 3);
    switch (random.below(5)) {
      case 0: return "'" + value + "'";
      case 1: return "\"" + value + "\"";
      case 2: return "'\"" + run(2 * buffer) + "\"'";
      default: return value;
    }
  };
  const auto longLine = [&]() -> std::string {
    switch (random.below(12)) {
      case 0: return "; " + run(2 * buffer);
      case 1: return "[" + run(2 * buffer) + "]";
      case 2: return run(2 * buffer) + " = v";
      case 3: return "k = " + longValue() + " \\\n  next";
      case 4: return "k = " + longValue() + blanks(2) + std::string(random.uniform(5000), ' ');
      case 5: return "k = x ; " + run(2 * buffer);
      case 6: return "- = " + longValue() + random.pick({"", " \\\n  next"});
      case 7: return "\"q k\" = " + blanks(2) + longValue() + blanks(2) + "; " + run(buffer) + blanks(2);
      case 8: return random.pick({"k", "-"}) + " = \"\"\"" + run(2 * buffer) + "\"\"\"";
      default: return random.pick({"k", "j", "long"}) + " =" + blanks(3) + longValue() + blanks(3);
    }
  };
  // White space at the end longer than the look-back for it, ending in a character of two
  // or three bytes where the look-back begins within it or just after it.
  for (const std::string& blank : {std::string("\xC2\xA0"), std::string("\xE3\x80\x80")}) {
    for (std::size_t count = 4088; count <= 4097; ++count) {
      for (const std::string& before : {std::string(), std::string("\\")}) {
        for (const char* after : {"\n", "\r\n", "; c\n", "\n  next\n"}) {
          const std::string file =
              "[s]\nk = " + std::string(3 * buffer, 'v') + before + blank + std::string(count, ' ') + after + "[t]\n";
          const ConfigUpdate update{"t", "n", "v"};
          ASSERT_EQ(throughThePassInPieces(file, update, buffer), throughTheDocument(file, update))
              << count << " spaces, " << testing::PrintToString(before + blank + after);
        }
      }
    }
  }
  const int rounds = randomRounds(400);
  for (int round = 0; round < rounds; ++round) {
    std::string file = random.oneIn(8) ? "\xEF\xBB\xBF" : "";
    const std::size_t lines = random.uniform(8);
    for (std::size_t line = 0; line < lines; ++line) {
      switch (random.below(4)) {
        case 0: file += "[" + random.pick({"s", "t", "s.u"}) + "]"; break;
        case 1: file += random.pick({"k", "j", "long"}) + " = 1"; break;
        default: file += longLine();
      }
      if (line + 1 < lines || random.oneIn(2)) file += random.pick({"\n", "\r\n"});
    }
    for (const ConfigUpdate& update : {ConfigUpdate{"t", "n", "v"}, ConfigUpdate{"s", "k", "changed"}}) {
      const UpdateOutcome expected = throughTheDocument(file, update);
      ASSERT_EQ(throughThePassInPieces(file, update, buffer), expected)
          << testing::PrintToString(file.substr(0, 200)) << " round " << round;
    }
  }
}

// A line longer than the buffer that fails with a message quoting it is found to fail in
// one pass over its pieces, in a section written as it comes and in one held, with the
// message that the whole document gives; one that does not fail is read whole. The byte
// that decides (a delimiter, a closing name quote, a "]") stands at each place around the
// ends of the pieces, which are as long as the buffer, or nowhere.
TEST(UpdatePass, LongLinesThatFailGiveTheWholeDocumentsFailure) {
  constexpr std::size_t buffer = 4096;
  const std::string rest(2 * buffer, 'r');  // decides nothing
  const auto shapes = [&rest](std::size_t at) -> std::vector<std::string> {
    const auto run = [](std::size_t count) { return std::string(count, 'n'); };
    return {
        run(at) + "=" + rest,
        run(at) + rest,
        " \t" + run(at) + rest,
        "=" + run(at) + rest,
        "[" + run(at - 1) + "]" + rest,
        "[" + run(at) + rest,
        "\"\"\"" + run(at - 3) + "\"\"\"" + rest,
        "\"\"\"" + run(at - 3) + "\"\"\" = v",
        "\"\"\"" + run(at - 3) + "\"\"" + rest,
        "`" + run(at - 1) + "`" + rest + ":v",
        "\"" + run(at) + rest,
    };
  };
  std::vector<std::size_t> places;
  for (const std::size_t end : {buffer, 2 * buffer}) {
    for (std::size_t at = end - 6; at <= end + 4; ++at) places.push_back(at);
  }
  for (const std::size_t at : places) {
    for (const std::string& line : shapes(at)) {
      for (const char* end : {"\n", "\r\n", ""}) {
        const std::string file = "[s]\nk = 1\n" + line + end + (*end != 0 ? "[t]\n" : "");
        for (const ConfigUpdate& update : {ConfigUpdate{"t", "n", "v"}, ConfigUpdate{"s", "k", "2"}}) {
          const UpdateOutcome expected = throughTheDocument(file, update);
          ASSERT_EQ(throughTheModel(file, update), expected);
          ASSERT_EQ(throughThePassInPieces(file, update, buffer), expected)
              << testing::PrintToString(line.substr(0, 8)) << " at " << at << ", to " << update.section;
        }
      }
    }
  }
}

// The search for repeated headers holds a line that may be a header up to 64 KiB; the
// name of a longer one is read from the file, or the line given up where no "]" ends a
// name. Its names repeat or not as the whole document finds, wherever the line's last
// "]" stands among the pieces that the search takes (as long as the buffer).
TEST(UpdatePass, HeaderLinesLongerThanTheSearchHoldsGiveWhatTheWholeDocumentGives) {
  constexpr std::size_t buffer = 4096;
  const std::string longName(70000, 'n');
  const std::string comment = " ; " + std::string(70000, 'c');
  const PassCase cases[] = {
      {"a short name before a long comment", "[a]" + comment + "\nk = 1\n[b]\n[a]\nj = 2\n", {"b", "n", "v"}},
      {"a long name", "[" + longName + "]\nk = 1\n[b]\n[" + longName + "]\nj = 2\n", {"b", "n", "v"}},
      {"a long name and a long comment",
       "[a]\n[" + longName + "]" + comment + "\n[" + longName + "]\n",
       {"a", "k", "1"}},
      {"a long name that repeats no other", "[" + longName + "x]\nk = 1\n[" + longName + "]\n", {"", "k", "1"}},
      {"a long name at the end", "[b]\n[" + longName + "]\nk = 1\n[b]\n[" + longName + "] x", {"b", "k", "2"}},
      {"a long line in a quoted value",
       "[a]\nk = \"\"\"\n[" + longName + "]\n\"\"\"\n[" + longName + "]\n",
       {"a", "k", "2"}},
      {"a long line without a \"]\"", "[a]\n[b]\n[a" + comment + "\n[a]\n", {"b", "k", "2"}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(throughThePassInPieces(c.file, c.update, buffer), throughTheDocument(c.file, c.update));
  }
}

}  // namespace
