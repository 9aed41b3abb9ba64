// Values that end on their own line: trimmed, an inline comment cut, one pair of
// surrounding quotes removed.

#include <gtest/gtest.h>

#include <iterator>

#include "config-document/load_config_document.h"
#include "test_support.h"

namespace {

// Loads one line at a time with the name "k" and compares its value in quoted form, so that blanks
// and quotes left in it show. A last test loads a large file whose lines differ greatly in length.
struct ValueCase {
  std::string valueText;  // what follows "k =" on the line
  std::string value;      // the value in quoted form
};

// The comment is cut before quotes are removed, so "a;b" in quotes leaves a quote and an a. A pair
// of quotes stays when the same quote also stands between them.
TEST(LoadPlainValues, ReadsTheValueOfALine) {
  const ValueCase cases[] = {
      {"", R"("")"},
      {" # note\n", R"("")"},
      {" a#b\n", R"("a")"},
      {" a;b\n", R"("a")"},
      {" a ; note\n", R"("a")"},
      {" a\r\n", R"("a")"},
      {" 1\rj = 2\n", R"("1\rj = 2")"},
      {" 'a b'\n", R"("a b")"},
      {" \"a b\"\n", R"("a b")"},
      {" ''\n", R"("")"},
      {" '\n", R"("'")"},
      {" \"a\"b\"\n", R"("\"a\"b\"")"},
      {" '\"x\"'\n", R"("\"x\"")"},
      {" \"'x'\"\n", R"("'x'")"},
      {" \"a;b\"\n", R"("\"a")"},
      {" \"a\" ; note\n", R"("a")"},
      {" \"\"\"", R"("\"\"\"")"},
      {" \"\"\n", R"("")"},
      {" \"a\"\"\"b\"\"\"\n", R"("\"a\"\"\"b\"\"\"")"},
      {"\t\xE2\x80\x80 spaced  out \xC2\xA0\n", R"("spaced  out")"},
      {" a\\b\n", R"("a\\b")"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.valueText));
    EXPECT_EQ(loadOutcome("k =" + c.valueText), R"("DEFAULT" {"k"=)" + c.value + "}");
  }
}

TEST(LoadPlainValues, LinesOfAnyLengthAreTakenWhole) {
  // The value has 3,145,745 bytes, an odd number, so it does not fill whole blocks of any even
  // size.
  const std::string longValue(3 * 1024 * 1024 + 17, 'x');
  std::string file;
  for (int index = 0; index < 50000; ++index) file += "k" + std::to_string(index) + " = v\n";
  file += "long = " + longValue + "\nlast = 1";
  const TemporaryFile temporary(file);
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(temporary.path());
  ASSERT_TRUE(loaded.ok());
  const ConfigPropertyList properties = loaded.value()->sections().front().properties();
  // The 50,000 short lines come first, then the long one at index 50000 and the last at 50001,
  // which has no line end.
  ASSERT_EQ(properties.size(), 50002U);
  EXPECT_EQ(std::next(properties.begin(), 49999)->name(), "k49999");
  EXPECT_EQ(std::next(properties.begin(), 50000)->value(), longValue);
  EXPECT_EQ(std::next(properties.begin(), 50001)->value(), "1");
}

}  // namespace
