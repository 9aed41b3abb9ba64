/*
 * Checks quoteText, isPrintableCodePoint and escapeControlCharacters against expected results.
 * quoteText puts its text in double quotes and escapes quotes, backslashes and whatever is not
 * printable; escapeControlCharacters adds no quotes and lets quotes, backslashes, tabs and
 * no-break spaces stand. In both, bytes that are not valid UTF-8 come out one by one as \xNN,
 * while a valid character that needs escaping comes out by its code point.
 */
#include "quoted_text.h"

#include <gtest/gtest.h>

#include "config-document/shown_text.h"

using namespace config_document;  // NOLINT(google-build-using-namespace)

namespace {

struct QuoteCase {
  const char* input;
  const char* quoted;
};

TEST(QuoteText, EscapesWhatIsNotPrintable) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text, with (punctuation) & symbols: ~|", R"("plain text, with (punctuation) & symbols: ~|")"},
      {"\"\"\"abc\n", R"("\"\"\"abc\n")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x7f", R"("\x01\x1b\x7f")"},
      {"nul\0byte", R"("nul")"},
      {"\x80\xff\xc2 \xe2\x80", R"("\x80\xff\xc2 \xe2\x80")"},
      {"\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80", R"("\xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80")"},
      {"\xC2\x85\xC2\xA0\xE2\x80\x80\xE2\x80\xA8\xE3\x80\x80", R"("\u0085\u00a0\u2000\u2028\u3000")"},
      {"\xC2\xAD\xE2\x80\x8B\xEF\xBB\xBF", R"("\u00ad\u200b\ufeff")"},
      {"\xEE\x80\x80 \xF3\xA0\x80\x81", R"("\ue000 \U000e0001")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xCC\x81", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xCC\x81\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quoteText(c.input), c.quoted);
  }
  // The explicit length carries the NUL into the function; as a plain C string in the table, the
  // same literal ends at "nul".
  EXPECT_EQ(quoteText(std::string_view("nul\0byte", 8)), R"("nul\x00byte")");
}

TEST(QuoteText, PrintableFollowsUnicode15Categories) {
  EXPECT_TRUE(isPrintableCodePoint(U' '));
  EXPECT_TRUE(isPrintableCodePoint(U'~'));
  EXPECT_FALSE(isPrintableCodePoint(0x7F));
  EXPECT_FALSE(isPrintableCodePoint(0xA0));     // no-break space: a space separator
  EXPECT_TRUE(isPrintableCodePoint(0xA1));      // inverted exclamation mark
  EXPECT_TRUE(isPrintableCodePoint(0x1F6DC));   // wireless symbol, new in Unicode 15.0
  EXPECT_FALSE(isPrintableCodePoint(0x1F6D8));  // unassigned in Unicode 15.0
  EXPECT_TRUE(isPrintableCodePoint(0x3400));    // inside a range of CJK ideographs
  // The last code point of the range that begins at 0x3400, so both ends must count as inside.
  EXPECT_TRUE(isPrintableCodePoint(0x4DBF));
  EXPECT_FALSE(isPrintableCodePoint(0xE000));  // private use
  EXPECT_FALSE(isPrintableCodePoint(0x10FFFF));
}

TEST(EscapeControlCharacters, LeavesNothingThatATerminalActsOn) {
  const QuoteCase cases[] = {
      {"", ""},
      {"plain \"quoted\" back\\slash\ttab", "plain \"quoted\" back\\slash\ttab"},
      {"\x1b[1A\x1b[2Kforged\r\n", R"(\x1b[1A\x1b[2Kforged\r\n)"},
      {"\a\b\f\v\x01\x7f", R"(\a\b\f\v\x01\x7f)"},
      {"\xC2\x9b"
       "2J \xC2\x85 \xC2\xA0",
       "\\u009b2J \\u0085 \xC2\xA0"},
      {"\x9b\xff\xc2", R"(\x9b\xff\xc2)"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      // Bidirectional formatting controls, which reorder what a terminal shows: the
      // embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069, and the
      // marks U+200E, U+200F and U+061C; the characters around them stand.
      {"\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAE\xE2\x80\xAF", "\xE2\x80\xA9\\u202a\\u202e\xE2\x80\xAF"},
      {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA", "\xE2\x81\xA5\\u2066\\u2069\xE2\x81\xAA"},
      {"\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\x90", "\xE2\x80\x8D\\u200e\\u200f\xE2\x80\x90"},
      {"\xD8\x9B\xD8\x9C\xD8\x9D", "\xD8\x9B\\u061c\xD8\x9D"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(escapeControlCharacters(c.input), c.quoted);
  }
  EXPECT_EQ(escapeControlCharacters(std::string_view("nul\0byte", 8)), R"(nul\x00byte)");
}

}  // namespace
