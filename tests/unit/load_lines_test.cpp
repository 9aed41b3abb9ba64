// Line kinds, section headers, property names, the byte-order mark and the failures that
// they raise.

#include <gtest/gtest.h>

#include "config-document/load_config_document.h"
#include "test_support.h"

namespace {

// Loads short texts and compares the whole outcome with a written form: the sections in order with
// their properties, the default section first, or "failure:" and the message. The cases go from
// lines that add nothing to names, headers, byte-order marks and lines that cannot be read. Each
// text is loaded by itself, so no case depends on another. The last test loads from paths instead,
// since its failures come from the file system.
TEST(LoadLines, BlankAndCommentLinesLeaveTheDefaultSectionAlone) {
  expectLoads({
      {"", R"("DEFAULT" {})"},
      {"\n", R"("DEFAULT" {})"},
      {" \t\n\r\n\xC2\xA0\n", R"("DEFAULT" {})"},
      {"# comment\n; comment\n   ; indented\n#", R"("DEFAULT" {})"},
  });
}

// The first "=" or ":" ends the name, so "a:b=c" gives "a" the value "b=c". Comment signs,
// brackets and quotes inside a name are ordinary characters. A repeated name keeps its first place
// and takes the last value: k=1, j=0, k=2 gives k as 2, ahead of j.
TEST(LoadLines, PropertyLinesBeforeAnyHeaderBelongToTheDefaultSection) {
  expectLoads({
      {"name = value\n", R"("DEFAULT" {"name"="value"})"},
      {"name:value\n", R"("DEFAULT" {"name"="value"})"},
      {"name = value", R"("DEFAULT" {"name"="value"})"},
      {"\xC2\xA0k = v\n", R"("DEFAULT" {"k"="v"})"},
      {"a:b=c\n", R"("DEFAULT" {"a"="b=c"})"},
      {"a = b = c\n", R"("DEFAULT" {"a"="b = c"})"},
      {"a#b = 1\n", R"("DEFAULT" {"a#b"="1"})"},
      {"a]b[ \"c'` = 1\n", R"("DEFAULT" {"a]b[ \"c'`"="1"})"},
      {"  k\xE2\x80\x83= 1\n", R"("DEFAULT" {"k"="1"})"},
      {"k=1\nj=0\nk=2\n", R"("DEFAULT" {"k"="2", "j"="0"})"},
  });
}

// Quotes let a name hold delimiters and comment signs. They do not protect white space at its
// ends, which is still trimmed, so a name of blanks is empty and fails. Text between the closing
// quote and the delimiter is dropped.
TEST(LoadLines, QuotedPropertyNames) {
  expectLoads({
      {"\"a=b\" = c\n", R"("DEFAULT" {"a=b"="c"})"},
      {"\" a \" x = c\n", R"("DEFAULT" {"a"="c"})"},
      {"`x:y` = z\n", R"("DEFAULT" {"x:y"="z"})"},
      {"\"\"\"a\"b\"\"\" = c\n", R"("DEFAULT" {"a\"b"="c"})"},
      {"`#;[` : v\n", R"("DEFAULT" {"#;["="v"})"},
      {"\"\"\"a`\" \"\"\"=v\n", R"("DEFAULT" {"a`\""="v"})"},
      // Shorter than seven bytes: a one-double-quote name, here the empty one.
      {"\"\"\"=1\n", "failure: error creating new key: empty key name"},
      {"\"\" = c\n", "failure: error creating new key: empty key name"},
      {"\"  \" = c\n", "failure: error creating new key: empty key name"},
  });
}

// The number starts again at 1 with each header, even one that reopens a section. The second "[s]"
// block therefore writes "d" over "#1" and leaves "#2" from the first block alone. A dash in
// quotes is numbered too, while "-x" is a name like others.
TEST(LoadLines, DashNamesAreNumberedPerBlock) {
  expectLoads({
      {"- = a\n- = b\n\"-\" = c\n", R"("DEFAULT" {"#1"="a", "#2"="b", "#3"="c"})"},
      {"[s]\n- = a\n- = b\n[t]\n- = c\n[s]\n- = d\n", R"("DEFAULT" {} "s" {"#1"="d", "#2"="b"} "t" {"#1"="c"})"},
      {"` - ` = a\n-x = b\n", R"("DEFAULT" {"#1"="a", "-x"="b"})"},
  });
}

// The name runs to the last "]" of the line, so "[a] ; see [b]" is one long name, and what follows
// that bracket is dropped. Blanks inside the brackets are kept and case matters: "default" is not
// the default section. A repeated header adds to the section where it first stood.
TEST(LoadLines, SectionHeaders) {
  expectLoads({
      {"  [a]  \nk=v\n", R"("DEFAULT" {} "a" {"k"="v"})"},
      {"[a] ; note\n[a] extra\n[a] = 1\n", R"("DEFAULT" {} "a" {})"},
      {"[a#b]\n", R"("DEFAULT" {} "a#b" {})"},
      {"[[a]]\n", R"("DEFAULT" {} "[a]" {})"},
      {"[a] ; see [b]\n", R"("DEFAULT" {} "a] ; see [b" {})"},
      {"[ ]\n[ a ]\n", R"("DEFAULT" {} " " {} " a " {})"},
      {"[default]\n", R"("DEFAULT" {} "default" {})"},
      {"a=1\n[s]\nb=2\n[DEFAULT]\nc=3\n", R"("DEFAULT" {"a"="1", "c"="3"} "s" {"b"="2"})"},
      {"[s]\na=1\nb=2\n[t]\n[s]\na=3\nc=4\n", R"("DEFAULT" {} "s" {"a"="3", "b"="2", "c"="4"} "t" {})"},
      {"[a]\r\nk = v\r\n[b]\r\n", R"("DEFAULT" {} "a" {"k"="v"} "b" {})"},
  });
}

// The two-byte marks are skipped as well, yet the text after them is still read as single bytes.
// Two bytes of the three-byte mark are no mark and become part of the name. The literals are split
// before "a" because it is a hexadecimal digit and would extend the escape.
TEST(LoadLines, ByteOrderMarkIsSkippedOnlyAtTheStart) {
  expectLoads({
      {"\xEF\xBB\xBF[a]\n", R"("DEFAULT" {} "a" {})"},
      {"\xFE\xFF"
       "a=1\n",
       R"("DEFAULT" {"a"="1"})"},
      {"\xFF\xFE"
       "a=1\n",
       R"("DEFAULT" {"a"="1"})"},
      {"\xEF\xBB"
       "a=1\n",
       R"("DEFAULT" {"\xef\xbba"="1"})"},
      {"\xEF\xBB\xBF", R"("DEFAULT" {})"},
      {"\xEF\xBB", "failure: key-value delimiter not found: \xEF\xBB"},
      {"x", "failure: key-value delimiter not found: x"},
      {"x=1\n\xEF\xBB\xBF[a]\n", "failure: key-value delimiter not found: \xEF\xBB\xBF[a]\n"},
  });
}

// White space before the line is left out of the message, but its own line end stays, LF or CR LF.
// The line of three double quotes and "=12" has seven bytes, enough to open a name in triple
// quotes that never closes; with "=1" it has six and is read as an empty name.
TEST(LoadLines, FailuresQuoteTheLineWithItsLineEnd) {
  expectLoads({
      {"[a\n", "failure: unclosed section: [a\n"},
      {"  [a\r\n", "failure: unclosed section: [a\r\n"},
      {"[]\n", "failure: empty section name"},
      {"key\n", "failure: key-value delimiter not found: key\n"},
      {"ok=1\n  key", "failure: key-value delimiter not found: key"},
      {"-\n", "failure: key-value delimiter not found: -\n"},
      {"   = v\n", "failure: empty key name: = v\n"},
      {":v\r\n", "failure: empty key name: :v\r\n"},
      {"\"\"\"=12\n", "failure: missing closing key quote: \"\"\"=12\n"},
      {"\"a = c\n", "failure: missing closing key quote: \"a = c\n"},
      {"`a = c", "failure: missing closing key quote: `a = c"},
      {"\"a = \"c\"\n", "failure: key-value delimiter not found: \"a = \"c\"\n"},
      // The first failure ends the load.
      {"[]\n[a\n", "failure: empty section name"},
  });
}

TEST(LoadLines, OpenAndReadFailuresNameThePath) {
  ConfigResult<std::unique_ptr<ConfigDocument>> missing = loadConfigDocument("/nonexistent-dir/ovrin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open /nonexistent-dir/ovrin: no such file or directory");

  // The file serves only to find a directory that surely exists: its path up to the last slash.
  const TemporaryFile file("");
  const std::string directory = file.path().substr(0, file.path().rfind('/'));
  ConfigResult<std::unique_ptr<ConfigDocument>> isDirectory = loadConfigDocument(directory);
  ASSERT_FALSE(isDirectory.ok());
  // A directory can be opened for reading, and only the read fails. The first read looks for the
  // byte-order mark, hence the start of the message.
  EXPECT_EQ(isDirectory.error().message(), "BOM: read " + directory + ": is a directory");
}

}  // namespace
