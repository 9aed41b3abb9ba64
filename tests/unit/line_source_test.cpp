#include "config_line_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace {

std::vector<std::string> readAll(ConfigLineSource& lines) {
  EXPECT_FALSE(lines.skipByteOrderMark().has_value());
  std::vector<std::string> read;
  while (!lines.atEnd()) read.emplace_back(lines.readLine().value());
  read.emplace_back(lines.readLine().value());
  return read;
}

// Every read of the lines until the end of input, and one read past it, from a file
// and from bytes, which must agree.
std::vector<std::string> readAllLines(std::string_view content) {
  const TemporaryFile file(content);
  const int descriptor = ::open(file.path().c_str(), O_RDONLY);
  ConfigLineSource fromFile(descriptor, file.path());
  const std::vector<std::string> read = readAll(fromFile);
  ::close(descriptor);
  ConfigLineSource fromBytes(content);
  EXPECT_EQ(readAll(fromBytes), read) << "from bytes and from a file";
  return read;
}

TEST(ConfigLineSource, GivesLinesWithTheirLineEndsThenEmptyText) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(readAllLines(""), (Lines{"", ""}));
  EXPECT_EQ(readAllLines("a\n"), (Lines{"a\n", "", ""}));
  EXPECT_EQ(readAllLines("a\r\nb"), (Lines{"a\r\n", "b", ""}));
  EXPECT_EQ(readAllLines("a\rb\n\n"), (Lines{"a\rb\n", "\n", "", ""}));
  EXPECT_EQ(readAllLines("\xEF\xBB\xBFx\n\xEF\xBB\xBF"), (Lines{"x\n", "\xEF\xBB\xBF", ""}));
}

TEST(ConfigLineSource, LinesLongerThanItsBufferComeWhole) {
  const std::string first(200000, 'a');
  const std::string second(70000, 'b');
  EXPECT_EQ(readAllLines(first + "\n" + second), (std::vector<std::string>{first + "\n", second, ""}));
}

}  // namespace
