// The line scanner reads the common lines at a block at a time; every other line goes to
// the general reader. Its kinds must agree with one another byte for byte, and reading
// with any of them must give what the general reader alone gives.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "described_document.h"
#include "line_scanner.h"
#include "line_scanners.h"
#include "written_lines.h"

namespace config_document {
namespace {

// A line in a buffer with room for the scanner's reach after it.
PlainLine scan(const std::string& line, std::size_t available, LineScanner scanner) {
  // The filler holds no line feed, so a line that lacks one is not ended by the bytes after it.
  // The whole block that a scanner may read lies inside the buffer, even for an empty line, while
  // available alone tells how many of those bytes count.
  std::string buffer = line;
  buffer.resize(line.size() + lineScannerReach, 'x');
  // The buffer dies on return, which does no harm because callers use the result's positions as
  // offsets. The line stands at the start of the buffer, so the same offsets fit the caller's own
  // string.
  return scanPlainLine(buffer.data(), available, scanner);
}

// One line with what the scanner must make of it. A header's section name goes in name as well.
// For the kinds without a name or a value the fields stay empty and are not compared.
struct ScanCase {
  std::string line;
  PlainLine::Kind kind;
  std::string name;   // of a property
  std::string value;  // of a property
};

// Each line is read by each kind of scanner that the machine runs. The fields are compared in
// stages, as far as the kind of line gives them a meaning.
TEST(LineScanner, ReadsCommonLinesAndLeavesTheRestToTheGeneralReader) {
  using Kind = PlainLine::Kind;
  // The first delimiter splits a line, so "a : b = c" gives the name "a" and the value "b = c". A
  // header runs to its last bracket, so "[a]]" names "a]". One pair of quotes around a whole value
  // is taken off, but a quote inside it, or text after it, sends the line to the general reader. A
  // lone "-" as name goes there too, while "-x" is read here.
  const std::vector<ScanCase> cases = {
      {"key = value\n", Kind::property, "key", "value"},
      {"key=value\n", Kind::property, "key", "value"},
      {" \t key \v=\f two words \r\n", Kind::property, "key", "two words"},
      {"path: /usr/lib\n", Kind::property, "path", "/usr/lib"},
      {"a = b = c\n", Kind::property, "a", "b = c"},
      {"a : b = c\n", Kind::property, "a", "b = c"},
      {"empty =\n", Kind::property, "empty", ""},
      {"empty =   \n", Kind::property, "empty", ""},
      {"-x = 1\n", Kind::property, "-x", "1"},
      {"ctl\x01 = \x7f\n", Kind::property, "ctl\x01", "\x7f"},
      {"\n", Kind::blank, "", ""},
      {" \t\r\n", Kind::blank, "", ""},
      {"# comment = \"x\"\n", Kind::comment, "", ""},
      {"  ; comment\n", Kind::comment, "", ""},
      // The general reader's lines.
      {"- = numbered\n", Kind::notPlain, "", ""},
      {"[section]\n", Kind::header, "section", ""},
      {" [a b] \r\n", Kind::header, "a b", ""},
      {"[a]]\n", Kind::header, "a]", ""},
      {"[ ]\n", Kind::header, " ", ""},
      {"[]\n", Kind::notPlain, "", ""},
      {"[a] x\n", Kind::notPlain, "", ""},
      {"[a;b]\n", Kind::notPlain, "", ""},
      {"[caf\xC3\xA9]\n", Kind::notPlain, "", ""},
      {"\"quoted\" = x\n", Kind::notPlain, "", ""},
      {"`quoted` = x\n", Kind::notPlain, "", ""},
      {"k = 'v'\n", Kind::property, "k", "v"},
      {"k = \"two words\"\r\n", Kind::property, "k", "two words"},
      {"k = \"\"\n", Kind::property, "k", ""},
      {"k = '=:'\n", Kind::property, "k", "=:"},
      {"k = \" padded \"\n", Kind::property, "k", " padded "},
      {"k = ' a'\n", Kind::property, "k", " a"},
      {"k = \"\n", Kind::notPlain, "", ""},
      {"k = \"v'\n", Kind::notPlain, "", ""},
      {"k = \"a\"b\"\n", Kind::notPlain, "", ""},
      {"k = \"a'b\"\n", Kind::notPlain, "", ""},
      {"k = \"v\" ; c\n", Kind::notPlain, "", ""},
      {"k = x\"v\"\n", Kind::notPlain, "", ""},
      {"k# = \"v\"\n", Kind::notPlain, "", ""},
      {"\"k\" = \"v\"\n", Kind::notPlain, "", ""},
      {"k = v # comment\n", Kind::notPlain, "", ""},
      {"k = v;x\n", Kind::notPlain, "", ""},
      {"k = continued \\\n", Kind::notPlain, "", ""},
      {"k = a\\b\n", Kind::notPlain, "", ""},
      {"k = `x`\n", Kind::notPlain, "", ""},
      {"no delimiter\n", Kind::notPlain, "", ""},
      {"= empty name\n", Kind::notPlain, "", ""},
      {"  : empty name\n", Kind::notPlain, "", ""},
      {"k = caf\xC3\xA9\n", Kind::notPlain, "", ""},
      {"k =\xC2\xA0v\n", Kind::notPlain, "", ""},
      {"k = " + std::string(59, 'v') + "\n", Kind::property, "k", std::string(59, 'v')},  // 64 bytes
      {"k = " + std::string(60, 'v') + "\n", Kind::notPlain, "", ""},  // the line feed is the 65th byte
      {"k = no line end", Kind::notPlain, "", ""},
  };
  for (const LineScanner scanner : scannersOfThisMachine()) {
    for (const ScanCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.line) + " scanner " + scannerName(scanner));
      // Only the line's own bytes are given as available, so the filler behind it must not change
      // the result.
      const PlainLine plain = scan(c.line, c.line.size(), scanner);
      // A wrong kind ends the test here, since the positions checked below have a meaning only for
      // the right kind.
      ASSERT_EQ(plain.kind, c.kind);
      if (plain.kind == Kind::notPlain) continue;
      // The length counts the line feed: in "key = value\n" it stands at 11, so the length is 12
      // and the next line would start there.
      EXPECT_EQ(plain.length, c.line.find('\n') + 1);
      // Blank and comment lines are checked for their kind and length alone.
      if (plain.kind != Kind::property && plain.kind != Kind::header) continue;
      // Begin and end are offsets from the start of the line, the end exclusive. In "key =
      // value\n" the name is 0 to 3 and the value 6 to 11.
      EXPECT_EQ(c.line.substr(plain.nameBegin, plain.nameEnd - plain.nameBegin), c.name);
      if (plain.kind != Kind::property) continue;
      EXPECT_EQ(c.line.substr(plain.valueBegin, plain.valueEnd - plain.valueBegin), c.value);
      // The flag must agree with valueQuoting, asked about the value after its quotes are off. So
      // the scanner and the rules for writing a value share one idea of which values need no
      // quotes.
      EXPECT_EQ(plain.valueAsItStands, valueQuoting(c.value) == Quoting::plain);
    }
  }
}

// A line is plain only if its line feed lies within the available bytes, even when the buffer
// holds it further on.
TEST(LineScanner, OnlyTheAvailableBytesCount) {
  for (const LineScanner scanner : scannersOfThisMachine()) {
    // The line feed of "k = v\n" is its sixth byte: with 5 available it is out of bounds, with 6
    // the line is whole.
    EXPECT_EQ(scan("k = v\n", 5, scanner).kind, PlainLine::Kind::notPlain);
    EXPECT_EQ(scan("k = v\n", 6, scanner).kind, PlainLine::Kind::property);
    EXPECT_EQ(scan("", 0, scanner).kind, PlainLine::Kind::notPlain);
  }
  // The scanner none leaves every line to the general reader.
  EXPECT_EQ(scan("k = v\n", 6, LineScanner::none).kind, PlainLine::Kind::notPlain);
}

// Compares the bit masks themselves, one bit for each byte of a block, with those of the portable
// scanner. A difference shows here even where it would not change how a line reads.
TEST(LineScanner, EveryKindClassifiesEveryByteAlike) {
  // The fixed seed gives the same blocks on every run, so a failure can be repeated.
  std::mt19937 random(20261215);
  const std::string alphabet = std::string("\t\n\v\f\r \"#'/:;=[\\]`-az09") + "\x01\x7f\x80\xA0\xC2\xFF";
  for (int round = 0; round < 20000; ++round) {
    char bytes[lineScannerReach];
    for (char& byte : bytes) {
      // Three bytes in four come from the alphabet, rich in bytes that matter to a line. The
      // fourth may be any of the 256 values, which brings in zero bytes and high bytes that the
      // alphabet lacks.
      byte = random() % 4 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    // Left as drawn, a line feed turns up about once in 36 bytes and cuts the compared part short.
    // In half of the rounds the block therefore gets exactly one, at a random place, so that the
    // later bytes are compared too.
    if (random() % 2 == 0) {  // most lines have no line feed before their end
      for (char& byte : bytes) byte = byte == '\n' ? 'n' : byte;
      bytes[random() % lineScannerReach] = '\n';
    }
    const void* lineFeed = std::memchr(bytes, '\n', sizeof bytes);
    // Bits count up to and including the first line feed; what a scanner says of the bytes after
    // it is not compared. A line feed at index 9 gives 10 checked bytes.
    const std::size_t checked = lineFeed == nullptr
                                    ? lineScannerReach
                                    : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes) + 1;
    // For 10 checked bytes the mask is 0x3FF, the ten lowest bits. A full block needs its own
    // case, because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t mask = checked == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << checked) - 1;
    const LineMasks expected = classifyBytes(LineScanner::portable, bytes);
    for (const LineScanner scanner : scannersOfThisMachine()) {
      const LineMasks masks = classifyBytes(scanner, bytes);
      ASSERT_EQ(masks.lineFeed & mask, expected.lineFeed & mask) << static_cast<int>(scanner);
      ASSERT_EQ(masks.delimiter & mask, expected.delimiter & mask) << static_cast<int>(scanner);
      ASSERT_EQ(masks.whiteSpace & mask, expected.whiteSpace & mask) << static_cast<int>(scanner);
      ASSERT_EQ(masks.special & mask, expected.special & mask) << static_cast<int>(scanner);
    }
  }
}

// The positions are compared for every kind, so even a line that is not plain must come back with
// the same length and offsets both ways.
bool sameLine(const PlainLine& left, const PlainLine& right) {
  return left.kind == right.kind && left.length == right.length && left.nameBegin == right.nameBegin &&
         left.nameEnd == right.nameEnd && left.valueBegin == right.valueBegin && left.valueEnd == right.valueEnd &&
         left.valueAsItStands == right.valueAsItStands;
}

// The lines after the first within 64 bytes are read from the masks already made; each
// must read as it reads alone, whatever part of the 64 bytes a scanner classified.
TEST(LineScanner, LinesReadFromTheMasksOfTheLineBeforeReadAsAlone) {
  std::mt19937 random(20261216);
  // Three of the 19 characters are line feeds, so 64 bytes hold about ten short lines and the
  // masks of one block serve many of them.
  const std::string alphabet = "\n\n\n\t =:#;\"'`[]\\-kv\x80";
  for (int round = 0; round < 20000; ++round) {
    // Every line start has the scanner's reach after it.
    std::string text(3 * lineScannerReach, ' ');
    for (char& byte : text) byte = alphabet[random() % alphabet.size()];
    // With a reach of 64 this gives 0 to 71 bytes, so the end of the input falls inside the first
    // block or just beyond it. A line starts at 70 at the latest, and its 64 bytes end well within
    // the 192 of the text.
    const std::size_t available = random() % (lineScannerReach + 8);
    for (const LineScanner scanner : scannersOfThisMachine()) {
      // The window carries masks from one line to the next, so it is made anew for each text and
      // each scanner and then kept through the loop below.
      ScannedWindow window;
      for (std::size_t start = 0; start < available;) {
        const PlainLine alone = scanPlainLine(text.data() + start, available - start, scanner);
        const PlainLine read = scanPlainLine(text.data() + start, available - start, scanner, window);
        ASSERT_TRUE(sameLine(read, alone))
            << scannerName(scanner) << " " << testing::PrintToString(text) << " at " << start << " of " << available;
        // A line that is not plain gives no length to go on by, so its end is sought in the text.
        // That may lie beyond the available bytes, which ends the loop.
        if (read.kind == PlainLine::Kind::notPlain) {
          const std::size_t lineFeed = text.find('\n', start);
          if (lineFeed == std::string::npos) break;
          start = lineFeed + 1;
        } else {
          start += read.length;
        }
      }
    }
  }
}

// Whole texts are compared through the description of their load, so a line that the scanner
// wrongly takes as plain shows as a different result.
TEST(LineScanner, RandomFilesLoadAsTheGeneralReaderLoadsThem) {
  std::mt19937 random(7);
  // The pieces join into quotes left open, continued lines, headers in odd places, Unicode spaces,
  // a byte that is not UTF-8 and a byte-order mark away from the start. Three of the 30-byte
  // pieces on one line already pass the scanner's 64 bytes.
  const std::vector<std::string> pieces = {"k",
                                           "key",
                                           "x y",
                                           "-",
                                           "#",
                                           ";",
                                           "=",
                                           ":",
                                           " ",
                                           "\t",
                                           "\r",
                                           "\v",
                                           "\"",
                                           "'",
                                           "`",
                                           "\\",
                                           "[s]",
                                           "\n",
                                           "\n",
                                           "\n",
                                           "\"\"\"",
                                           "\xC2\xA0",
                                           "\xE3\x80\x80",
                                           "\xFF",
                                           std::string(30, 'v'),
                                           "[a.b]\n",
                                           "\xEF\xBB\xBF"};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const std::size_t count = random() % 40;
    for (std::size_t piece = 0; piece < count; ++piece) text += pieces[random() % pieces.size()];
    // The result without any scanner is the yardstick. It is worked out once for each text, before
    // the other ways of loading it.
    const std::string expected = describeLoad(loadTextWith(LineScanner::none, text));
    // Loading as a user does, with the fastest scanner, and with each one.
    ASSERT_EQ(describeLoad(loadConfigDocumentText(text)), expected) << testing::PrintToString(text);
    for (const LineScanner scanner : scannersOfThisMachine()) {
      ASSERT_EQ(describeLoad(loadTextWith(scanner, text)), expected)
          << testing::PrintToString(text) << " scanner " << scannerName(scanner);
    }
  }
}

}  // namespace
}  // namespace config_document
