/*
 * Checks the measuring and trimming of white space against two tables of UTF-8 strings: entries
 * that must be recognised whole, and neighbours that must be left alone. The first two tests put
 * each table through the length functions and the two-sided trim, so a string added to a table is
 * checked at both ends of a text. The last test covers the one-sided trims and a text that is
 * white space throughout.
 */
#include "white_space.h"

#include <gtest/gtest.h>

#include <string>

using namespace config_document;  // NOLINT(google-build-using-namespace)

namespace {

// Every White_Space character, as UTF-8.
const std::vector<std::string> whiteSpaceCharacters = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Characters and bytes next to those that are not white space.
const std::vector<std::string> otherCharacters = {"\x08",
                                                  "\x0E",
                                                  "\x1F",
                                                  "\x85",
                                                  "\xA0",
                                                  "\xC2",
                                                  "\xC2\x84",
                                                  "\xC2\xA1",
                                                  "\xE1\x9A\x81",
                                                  "\xE2\x80\x8B",
                                                  "\xE2\x80\xA7",
                                                  "\xE2\x80\xAA",
                                                  "\xE2\x80\xAE",
                                                  "\xE2\x80\xB0",
                                                  "\xE2\x81\x9E",
                                                  "\xE2\x81\xA0",
                                                  "\xE3\x80\x81",
                                                  "\xEF\xBB\xBF",
                                                  "x"};

TEST(WhiteSpace, RecognisesEveryWhiteSpaceCharacterAtEitherEnd) {
  for (const std::string& character : whiteSpaceCharacters) {
    SCOPED_TRACE(testing::PrintToString(character));
    // The length is in bytes and covers one character: a tab gives 1, "\xE3\x80\x80" gives 3, and
    // the "x" beside it is not counted.
    EXPECT_EQ(whiteSpaceLengthAt(character + "x"), character.size());
    EXPECT_EQ(whiteSpaceLengthBefore("x" + character), character.size());
    // The copy between a and b has to stay, since only the ends are trimmed.
    EXPECT_EQ(trimWhiteSpace(character + "a" + character + "b" + character), "a" + character + "b");
  }
}

TEST(WhiteSpace, LeavesOtherCharactersAndInvalidBytes) {
  for (const std::string& character : otherCharacters) {
    SCOPED_TRACE(testing::PrintToString(character));
    EXPECT_EQ(whiteSpaceLengthAt(character), 0U);
    // Looking backwards, a last byte alone proves nothing: "\x85" and "\xA0" also end real white
    // space characters, but count only after "\xC2".
    EXPECT_EQ(whiteSpaceLengthBefore(character), 0U);
    EXPECT_EQ(trimWhiteSpace(" " + character + " "), character);
  }
}

TEST(WhiteSpace, TrimsRunsOfMixedWhiteSpace) {
  // Seven bytes go here, from characters of one, one, two and three bytes, while the line end
  // stays.
  EXPECT_EQ(trimLeadingWhiteSpace(" \t\xC2\xA0\xE3\x80\x80k = v\r\n"), "k = v\r\n");
  EXPECT_EQ(trimTrailingWhiteSpace("k = v \xE2\x80\xA9\r\n"), "k = v");
  EXPECT_EQ(trimWhiteSpace(" \n\r\t "), "");
  // A truncated no-break space is an invalid byte, not white space.
  EXPECT_EQ(trimTrailingWhiteSpace("v\xC2"), "v\xC2");
}

}  // namespace
