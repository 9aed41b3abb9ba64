// Values quoted with """ or ` on one or more lines, and values continued by a final
// backslash.

#include <gtest/gtest.h>

#include <iterator>

#include "config-document/load_config_document.h"
#include "test_support.h"

namespace {

// Loads values that may go on past their own line and compares the outcome, a described document
// or a failure, with the expected text. A value in triple double quotes or backquotes keeps its
// lines as they are until the closing quote. An unquoted value goes on while its lines end in a
// backslash and is joined into one. The cases after the worked ones take opening quotes, closing
// quotes and continuation in turn, and the last test loads a very long value from a file.
TEST(LoadMultiLineValues, WorkedExamples) {
  expectLoads({
      {"greeting = \"\"\"Hello \"world\"; and more\"\"\" ; trailing words\n",
       R"("DEFAULT" {"greeting"="Hello \"world\"; and more"})"},
      {"k = \"\"\"a\"\"\"b\"\"\"\n", R"("DEFAULT" {"k"="a\"\"\"b"})"},
      {"sep = `\\` \\\nnext = 1\n", R"("DEFAULT" {"sep"="\\", "next"="1"})"},
      {"motd = \"\"\"Welcome\n  to this host\ndone\"\"\" ; end of banner\n",
       R"("DEFAULT" {"motd"="Welcome\n  to this host\ndone"})"},
      {"body = \"\"\"\n[not a section]\n; not a comment\n\"\"\"\n",
       R"("DEFAULT" {"body"="\n[not a section]\n; not a comment\n"})"},
      {"hosts = alpha, \\\n        beta, \\\n        gamma\n", R"("DEFAULT" {"hosts"="alpha, beta, gamma"})"},
      {"note = \"first ; not a comment \\\n[not a section]\"\n",
       R"("DEFAULT" {"note"="\"first ; not a comment [not a section]\""})"},
      {"list = one \\\n\ntwo = 2\n", R"("DEFAULT" {"list"="one ", "two"="2"})"},
      {"k = \"\"\"abc\ndef\n", R"(failure: missing closing key quote from "\"\"\"abc\n" to "")"},
      {"k = \"\"\"abc\ndef", R"(failure: missing closing key quote from "\"\"\"abc\n" to "def")"},
  });
}

// Only a quote at the start of the value opens one, so triple quotes after other text are
// ordinary. The last closing quote on the line counts: seven double quotes hold a value of one.
// Three double quotes at the very end of the input are the value itself, but with a line feed
// after them they open a value that must be closed. A backslash after the closing quote continues
// nothing.
TEST(LoadMultiLineValues, RecognisesTheQuoteStrings) {
  expectLoads({
      {"k = \"\"\"", R"("DEFAULT" {"k"="\"\"\""})"},
      {"k = \"\"\"\n", R"(failure: missing closing key quote from "\"\"\"\n" to "")"},
      {"k = \"\"\"\"\"\"\n", R"("DEFAULT" {"k"=""})"},
      {"k = ``\n", R"("DEFAULT" {"k"=""})"},
      {"k = \"\"\"\"\"\"\"\n", R"("DEFAULT" {"k"="\""})"},
      {"k = \"\"\"\"\nx\"\"\"\n", R"("DEFAULT" {"k"="\"\nx"})"},
      {"k = `", R"(failure: missing closing key quote from "`" to "")"},
      {"k = `\r\nrest", R"(failure: missing closing key quote from "`\r\n" to "rest")"},
      {"k = \"a\"\"\"b\"\"\"\n", R"("DEFAULT" {"k"="\"a\"\"\"b\"\"\""})"},
      {"k = \"\"\" a #;\\ \"\"\" \\\nj = 1\n", R"("DEFAULT" {"k"=" a #;\\ ", "j"="1"})"},
      {"k = `a\"\"\"b` x\n", R"("DEFAULT" {"k"="a\"\"\"b"})"},
      {"k = \"\"\"a`b\"\"\"\n", R"("DEFAULT" {"k"="a`b"})"},
      {"k = \"\"\"x\"\"\"", R"("DEFAULT" {"k"="x"})"},
  });
}

// Header lines, backslashes, CR LF and the other kind of quote are all content here. On the line
// that closes the value the last closing quote counts again, so an earlier one on that line stays
// in the value.
TEST(LoadMultiLineValues, QuotedValuesOverSeveralLines) {
  expectLoads({
      {"k = \"\"\"x\n[s]\na = \"\"\" tail\nj = 1\n", R"("DEFAULT" {"k"="x\n[s]\na = ", "j"="1"})"},
      {"k = \"\"\"x\n[s] \"\"\" \"\"\" ; c\n[t]\n", R"("DEFAULT" {"k"="x\n[s] \"\"\" "} "t" {})"},
      {"k = \"\"\"a\\\nb\"\"\"\n", R"("DEFAULT" {"k"="a\\\nb"})"},
      {"k = `a\n\"\"\"\n`\n", R"("DEFAULT" {"k"="a\n\"\"\"\n"})"},
      {"k = \"\"\"a\r\n  b\r\n\"\"\"\r\nj = 1\r\n", R"("DEFAULT" {"k"="a\r\n  b\r\n", "j"="1"})"},
      {"k = \"\"\"a\"\"\"\r\n", R"("DEFAULT" {"k"="a"})"},
      {"k = \"\"\"a\nb\"\"\"", R"("DEFAULT" {"k"="a\nb"})"},
      {"k = \"\"\"a\n\n", R"(failure: missing closing key quote from "\"\"\"a\n" to "")"},
  });
}

// The final backslash, its line end and the white space before the next line's text are dropped,
// while blanks before the backslash stay. Only one backslash goes, so two leave one in the value.
// A blank line ends the value, and so does the end of the input. Comment signs and quotes in a
// continued value are kept.
TEST(LoadMultiLineValues, ContinuedValues) {
  expectLoads({
      {"k = a\\\nb\\", R"("DEFAULT" {"k"="ab"})"},
      {"k = a\\\\\n\nj = 1\n", R"("DEFAULT" {"k"="a\\", "j"="1"})"},
      {"k = a\\\n  \\  \nb\nj = 1\n", R"("DEFAULT" {"k"="ab", "j"="1"})"},
      {"k = a \\\r\n  b\r\nj = 1\r\n", R"("DEFAULT" {"k"="a b", "j"="1"})"},
      {"k = a ; note \\\n", R"("DEFAULT" {"k"="a ; note "})"},
      {"k = 'a\\\nb'\n", R"("DEFAULT" {"k"="'ab'"})"},
      {"k = \\\n# not a comment\n", R"("DEFAULT" {"k"="# not a comment"})"},
      {"k = a\\\n \t \nj = 1\n", R"("DEFAULT" {"k"="a", "j"="1"})"},
      {"k = a\\", R"("DEFAULT" {"k"="a"})"},
      {"k = 1\n  j = 2\n", R"("DEFAULT" {"k"="1", "j"="2"})"},
  });
}

TEST(LoadMultiLineValues, ALongQuotedValueLoadsWhole) {
  std::string value;
  // The lines add up to 2,788,890 bytes.
  for (int line = 0; line < 100000; ++line) value += "line " + std::to_string(line) + " of a long banner\n";
  // The closing quotes follow the last line feed directly, so that line feed belongs to the value.
  // The property after them shows that reading goes on in the right place.
  const TemporaryFile temporary("k = \"\"\"" + value + "\"\"\"\nj = 1\n");
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(temporary.path());
  ASSERT_TRUE(loaded.ok());
  const ConfigPropertyList properties = loaded.value()->sections().front().properties();
  // The count is checked first, because the step to the first property needs one to be there.
  ASSERT_EQ(properties.size(), 2U);
  EXPECT_EQ(std::next(properties.begin(), 0)->value(), value);
}

}  // namespace
