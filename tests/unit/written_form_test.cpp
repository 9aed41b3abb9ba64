/*
 * Compares the text written for a document with exact expected strings, and loads quoted and
 * marked names and values again to see that they come back unchanged. The tests build a
 * ConfigDocument in memory and pass it to formatConfigText. What no form can carry is first asked
 * of the functions that return a refusal message. The last two tests then follow such refusals
 * through a whole document and through an update, where they arrive as a ConfigError.
 */
#include "config-document/written_form.h"

#include <gtest/gtest.h>

#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "test_support.h"

namespace {

TEST(WrittenForm, WritesSectionsAndPropertiesInDocumentOrder) {
  ConfigDocument document;
  ASSERT_TRUE(document.section("").addProperty("mode", "fast").ok());
  ConfigSection& net = document.section("net");
  ASSERT_TRUE(net.addProperty("retries", "3").ok());
  ASSERT_TRUE(net.addProperty("proxy", "").ok());
  document.section("spare");
  // A blank line ends every section, so "spare", which has no properties, still gives its header
  // and one blank line. An empty value leaves nothing after the equals sign.
  EXPECT_EQ(formatConfigText(document).value(), "mode=fast\n\n[net]\nretries=3\nproxy=\n\n[spare]\n\n");
}

TEST(WrittenForm, OnlyTheSectionNamedExactlyDefaultHasNoHeader) {
  ConfigDocument document;
  // The blank line that ends the default section is written even for an empty document, which is
  // why expected texts for other sections begin with a line feed.
  EXPECT_EQ(formatConfigText(document).value(), "\n");
  document.section("default");
  document.section("Default");
  EXPECT_EQ(formatConfigText(document).value(), "\n[default]\n\n[Default]\n\n");
}

// The name and value are as the document holds them; the line is what should be written, without
// its line feed.
struct PropertyLineCase {
  std::string name;
  std::string value;
  std::string line;
};

TEST(WrittenForm, QuotesWhatThePlainFormCannotCarry) {
  // A name that needs quoting gets double quotes, back quotes if it holds a double quote, and
  // three double quotes if it holds both. One ending in a double quote, such as `a", also gets a
  // space before the closing quotes. A value gets three double quotes, or back quotes when a line
  // before its last holds three double quotes; on the last line they do no harm, as the case
  // "a\nb\"\"\"`" shows.
  const PropertyLineCase cases[] = {
      {"k", "a b=c:d 'x' \"y\" \\z", "k=a b=c:d 'x' \"y\" \\z"},
      {"a b]c'd", "'x", "a b]c'd='x"},
      {"#1", "v", "\"#1\"=v"},
      {";k", "v", "\";k\"=v"},
      {"[k", "v", "\"[k\"=v"},
      {"a=b", "v", "\"a=b\"=v"},
      {"a:b", "v", "\"a:b\"=v"},
      {"\"a\"", "v", "`\"a\"`=v"},
      {"`a\"", "v", "\"\"\"`a\" \"\"\"=v"},
      {"`a\"b", "v", "\"\"\"`a\"b\"\"\"=v"},
      {"k", "a#b", "k=\"\"\"a#b\"\"\""},
      {"k", "a;b", "k=\"\"\"a;b\"\"\""},
      {"k", " a", "k=\"\"\" a\"\"\""},
      {"k", "a\r", "k=\"\"\"a\r\"\"\""},
      {"k", "a\\", "k=\"\"\"a\\\"\"\""},
      {"k", "'a'", "k=\"\"\"'a'\"\"\""},
      {"k", "\"a\"", "k=\"\"\"\"a\"\"\"\""},
      {"k", "\"\"\"", "k=\"\"\"\"\"\"\"\"\""},
      {"k", "`a", "k=\"\"\"`a\"\"\""},
      {"k", "a\nb", "k=\"\"\"a\nb\"\"\""},
      {"k", "a\"\"\"\nb", "k=`a\"\"\"\nb`"},
      {"k", "a\nb\"\"\"`", "k=\"\"\"a\nb\"\"\"`\"\"\""},
  };
  for (const PropertyLineCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    ConfigDocument document;
    ASSERT_TRUE(document.section("s").addProperty(c.name, c.value).ok());
    const std::string text = formatConfigText(document).value();
    EXPECT_EQ(text, "\n[s]\n" + c.line + "\n\n");
    // And the next load gives back the same name and value.
    EXPECT_EQ(loadOutcome(text), describeDocument(document));
  }
}

TEST(WrittenForm, AByteOrderMarkKeepsAFirstNameThatBeginsWithOne) {
  for (const std::string name : {"\xEF\xBB\xBFk", "\xFE\xFFk", "\xFF\xFEk", "\xEF\xBB\xBF\"\"\"`"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    ConfigDocument document;
    ASSERT_TRUE(document.section("").addProperty(name, "v").ok());
    ASSERT_TRUE(document.section("").addProperty(name + "2", "w").ok());
    const std::string text = formatConfigText(document).value();
    // The load drops one mark at the start of the text, so an extra one goes before the first
    // name: "\xEF\xBB\xBFk" is written with two marks and read back with one. The second name
    // begins the same way but is not at the start, and gets nothing extra.
    EXPECT_EQ(text, "\xEF\xBB\xBF" + name + "=v\n" + name + "2=w\n\n");
    EXPECT_EQ(loadOutcome(text), describeDocument(document));
  }
  ConfigDocument elsewhere;
  ASSERT_TRUE(elsewhere.section("s").addProperty("\xEF\xBB\xBFk", "v").ok());
  // The blank line of the default section comes first here, so the name's own mark is not at the
  // start of the text and needs no protection.
  EXPECT_EQ(formatConfigText(elsewhere).value(), "\n[s]\n\xEF\xBB\xBFk=v\n\n");
}

TEST(WrittenForm, RefusesWhatNoFormCanCarry) {
  EXPECT_EQ(unwritableSectionName("a\nb"), R"(section name "a\nb" holds a line feed)");
  EXPECT_EQ(unwritableSectionName("a\r]=[ b"), std::nullopt);
  EXPECT_EQ(unwritablePropertyName(""), "empty property name");
  EXPECT_EQ(unwritablePropertyName("-"), R"(property name "-" is read back as a numbered name)");
  EXPECT_EQ(unwritablePropertyName("a\nb"), R"(property name "a\nb" holds a line feed)");
  EXPECT_EQ(unwritablePropertyName(" a"), R"(property name " a" begins or ends with white space)");
  EXPECT_EQ(unwritablePropertyName("a\xC2\xA0"), R"(property name "a\u00a0" begins or ends with white space)");
  // The leading # rules out the plain form, and each kind of quote that could enclose the name
  // also occurs inside it. The next name holds the same quotes but begins with a letter, so it can
  // stay plain.
  EXPECT_EQ(unwritablePropertyName("#\"\"\"`"),
            R"(property name "#\"\"\"`" holds a double quote, a back quote and three double quotes in a row)");
  EXPECT_EQ(unwritablePropertyName("a\"\"\"`"), std::nullopt);  // plain
  EXPECT_EQ(unwritablePropertyName("-x"), std::nullopt);
  EXPECT_EQ(unwritableValue("a\"\"\"`\nb"),
            R"(value "a\"\"\"`\nb" holds three double quotes and a back quote on lines before its last)");
  // The two kinds of quote need not share a line: one on the first and one on the second of three
  // lines are enough for a refusal.
  EXPECT_EQ(unwritableValue("a\"\"\"\nb`\nc"),
            R"(value "a\"\"\"\nb`\nc" holds three double quotes and a back quote on lines before its last)");
  EXPECT_EQ(unwritableValue("a\nb\"\"\"`"), std::nullopt);
  EXPECT_EQ(unwritableValue(" \n#;\\"), std::nullopt);
}

// A document may hold any name, but only what reads back is written.
TEST(WrittenForm, ADocumentThatCannotBeWrittenIsAFailureNamingTheFirstRefusal) {
  ConfigDocument document;
  // Both sections hold a name that cannot be written; the message must be about this one, which
  // comes first in document order.
  document.section("s").property(" padded ")->setValue("v");
  document.section("t").property("-")->setValue("w");
  const ConfigResult<std::string> text = formatConfigText(document);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind(), ConfigError::Kind::unwritable);
  EXPECT_EQ(text.error().message(), R"(property name " padded " begins or ends with white space)");
  EXPECT_EQ(unwritableDocument(document), text.error().message());
  ConfigStringSink sink;
  EXPECT_FALSE(writeConfigText(document, sink).has_value());
  // The refusal has to come before any output, or the sink would be left with part of a document.
  EXPECT_EQ(sink.text(), "");
}

TEST(WrittenForm, AnUpdateThatCannotBeWrittenIsRefusedAfterTheLoad) {
  // The kind also decides the step expected below: unwritable means the failure comes at set, any
  // other kind at load.
  struct Case {
    std::string file;
    ConfigUpdate update;
    std::string message;
    ConfigError::Kind kind;
  };
  const Case cases[] = {
      {"k = 1\n", {"", "", "v"}, "empty property name", ConfigError::Kind::unwritable},
      {"k = 1\n",
       {"", " k", "v"},
       R"(property name " k" begins or ends with white space)",
       ConfigError::Kind::unwritable},
      {"[a]\nk = 1\n", {"a\nb", "k", "v"}, R"(section name "a\nb" holds a line feed)", ConfigError::Kind::unwritable},
      // A file that cannot be read is the failure, whatever the update.
      {"[a\n", {"", "", "v"}, "unclosed section: [a\n", ConfigError::Kind::syntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ConfigStringSink sink;
    const ConfigResult<ConfigListing> updated = updateConfigText(c.file, c.update, sink);
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error().message(), c.message);
    EXPECT_EQ(updated.error().kind(), c.kind);
    // A refusal comes at setting the value, once the file was read; a syntax error while
    // it was read.
    const auto step = c.kind == ConfigError::Kind::unwritable ? ConfigError::Step::set : ConfigError::Step::load;
    EXPECT_EQ(updated.error().step(), step);
  }
}

}  // namespace
