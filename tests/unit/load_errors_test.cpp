// The form of a line in a load message: whole up to 4 KiB, cut beyond, never inside a
// UTF-8 character, with a mark that gives the line's length.

#include "load_errors.h"

#include <gtest/gtest.h>

#include "config-document/config_text_sink.h"
#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "test_support.h"

namespace {

std::string bytes(std::size_t count, char byte = 'x') { return std::string(count, byte); }

// The size is that of the line without its line end: 4097 bytes followed by CR LF are marked as
// 4097. A final CR with no line feed after it ends no line and is counted.
std::string cutMark(std::size_t size) { return "…[cut: " + std::to_string(size) + " bytes in all]"; }

// The cut falls at byte 4096, or earlier where a character lies across it. After 4095 plain bytes,
// a two-byte character takes bytes 4096 and 4097, so 4095 bytes are shown. The line end is put
// back after the mark.
TEST(LoadErrors, ALineLongerThan4KiBIsCutNeverInsideACharacter) {
  struct CutCase {
    const char* description;
    std::string line;
    std::string shown;
  };
  // Only a well-formed character moves the cut back. A character cut short, an overlong form and a
  // surrogate are split like single bytes, so the first byte of each is still shown and 4096 bytes
  // remain.
  const CutCase cases[] = {
      {"4096 bytes", bytes(4096) + "\n", bytes(4096) + "\n"},
      {"4096 bytes at the end of a file", bytes(4096), bytes(4096)},
      {"4096 bytes and a CR LF", bytes(4096) + "\r\n", bytes(4096) + "\r\n"},
      {"4097 bytes", bytes(4097) + "\n", bytes(4096) + cutMark(4097) + "\n"},
      {"4097 bytes and a CR LF", bytes(4097) + "\r\n", bytes(4096) + cutMark(4097) + "\r\n"},
      {"4097 bytes at the end of a file", bytes(4097), bytes(4096) + cutMark(4097)},
      {"a final CR that ends no line", bytes(4096) + "\r", bytes(4096) + cutMark(4097)},
      {"two bytes across the cut", bytes(4095) + "é" + "\n", bytes(4095) + cutMark(4097) + "\n"},
      {"two bytes up to the cut", bytes(4094) + "éy\n", bytes(4094) + "é" + cutMark(4097) + "\n"},
      {"three bytes from the cut's last two", bytes(4094) + "€y", bytes(4094) + cutMark(4098)},
      {"three bytes from the cut's last one", bytes(4095) + "€", bytes(4095) + cutMark(4098)},
      {"four bytes from the cut's last three", bytes(4093) + "😀y", bytes(4093) + cutMark(4098)},
      {"four bytes from the cut's last one", bytes(4095) + "😀", bytes(4095) + cutMark(4099)},
      {"a character cut short", bytes(4095) + "\xE2\x82y", bytes(4095) + "\xE2" + cutMark(4098)},
      {"continuation bytes", bytes(4094) + "\x80\x80\x80", bytes(4094) + "\x80\x80" + cutMark(4097)},
      {"an overlong form", bytes(4095) + "\xC0\x80", bytes(4095) + "\xC0" + cutMark(4097)},
      {"a surrogate", bytes(4095) + "\xED\xA0\x80", bytes(4095) + "\xED" + cutMark(4098)},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(lineInMessage(c.line), c.shown);
  }
}

// Each line is 5000 bytes long once the white space before it is dropped, so one mark serves for
// all of them. The quote, bracket or delimiter at the start counts towards the 4096 bytes: "`k`"
// leaves room for 4093 more.
TEST(LoadErrors, EveryMessageThatQuotesALineCutsIt) {
  const std::string mark = cutMark(5000);
  expectLoads({
      {bytes(5000) + "\n", "failure: key-value delimiter not found: " + bytes(4096) + mark + "\n"},
      {"  =" + bytes(4999) + "\n", "failure: empty key name: =" + bytes(4095) + mark + "\n"},
      {"\"" + bytes(4999) + "\r\n", "failure: missing closing key quote: \"" + bytes(4095) + mark + "\r\n"},
      {"`k`" + bytes(4997), "failure: key-value delimiter not found: `k`" + bytes(4093) + mark},
      {"k = 1\n\t[" + bytes(4999) + "\n", "failure: unclosed section: [" + bytes(4095) + mark + "\n"},
      // Each operand is cut before it is quoted.
      {"k = \"\"\"" + bytes(4997) + "\n" + bytes(5000, 'y'), R"(failure: missing closing key quote from "\"\"\")" +
                                                                 bytes(4093) + mark + R"(\n" to ")" + bytes(4096, 'y') +
                                                                 mark + "\""},
  });
}

}  // namespace

// The line of a syntax error, the same through every way of reading: a document from a
// file or a text, an update of a file or a text (which reads lines longer than its buffer
// in part, and reads a file with repeated sections twice).
TEST(LoadErrors, ASyntaxErrorTellsItsLine) {
  struct LineCase {
    const char* description;
    std::string text;
    std::size_t line;
  };
  const LineCase cases[] = {
      {"on the first line", "k\n", 1},
      {"after blank, comment and CR LF lines", "\n# c\r\n[s]\r\nk = 1\n\n  = v\n", 6},
      {"a header without its end", "a = 1\nb = 2\n[s\nc = 3\n", 3},
      {"a line longer than any buffer", "a = 1\n[s]\nk = " + bytes(300000) + "\n" + bytes(300000) + "\n", 4},
      {"a quoted value never closed, on its opening line", "a = 1\nb = \"\"\"x\ny\nz\n", 2},
      {"after a repeated section", "[s]\na = 1\n[t]\n[s]\nb = 2\nc\n", 6},
      {"at the end of a file without a line end", "a = 1\nb", 2},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.description);
    const TemporaryFile file(c.text);
    // In some cases the key to change stands before the faulty line. The update must still read on
    // and report the error rather than stop at its change.
    const ConfigUpdate update{"s", "k", "v"};
    // Both updates write to this one sink. What reaches it is not checked, only the errors are.
    ConfigStringSink sink;
    // The array holds the errors themselves, so they outlive the temporary results that they are
    // taken from.
    const ConfigError errors[] = {
        loadConfigDocumentText(c.text).error(),
        loadConfigDocument(file.path()).error(),
        updateConfigText(c.text, update, sink).error(),
        updateConfigFile(file.path(), update, sink).error(),
    };
    for (const ConfigError& error : errors) {
      EXPECT_EQ(error.kind(), ConfigError::Kind::syntax);
      EXPECT_EQ(error.line(), c.line) << error.message();
    }
  }
}

// Since lines count from 1, a line of 0 can stand for "no line" without being mistaken for a real
// one.
TEST(LoadErrors, OtherFailuresTellNoLine) {
  ConfigStringSink sink;
  const ConfigError missing = updateConfigFile("/nonexistent/file", {"s", "k", "v"}, sink).error();
  EXPECT_EQ(missing.kind(), ConfigError::Kind::notFound);
  EXPECT_EQ(missing.line(), 0U);
  // The text itself is well formed. The failure comes from the line feed in the name to be
  // written, so no line of the input is to blame.
  const ConfigError unwritable = updateConfigText("a = 1\n", {"s", "k\nl", "v"}, sink).error();
  EXPECT_EQ(unwritable.kind(), ConfigError::Kind::unwritable);
  EXPECT_EQ(unwritable.line(), 0U);
}
