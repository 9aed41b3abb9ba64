#include "config_line_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>

#include "test_support.h"

namespace {

std::vector<std::string> readAll(ConfigLineSource& lines) {
  EXPECT_TRUE(lines.skipByteOrderMark().has_value());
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

// On a 32-bit machine a file of 4 GiB or more has positions that no std::size_t holds: it
// is refused as memory that cannot be had, whether it is to be read whole or a line at a
// time, and before anything is read.
TEST(ConfigLineSource, AFileBeyondTheAddressSpaceIsRefusedAsOutOfMemory) {
  if constexpr (sizeof(std::size_t) >= 8) {
    GTEST_SKIP() << "a 64-bit machine has positions for any file";
  } else {
    const TemporaryFile file("");
    ASSERT_EQ(::truncate(file.path().c_str(), off_t{5} << 30U), 0);  // sparse: it takes no space
    const int descriptor = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    for (const LineLifetime lifetime : {LineLifetime::keptBlocks, LineLifetime::untilNextRead}) {
      EXPECT_THROW(ConfigLineSource(descriptor, file.path(), lifetime), std::bad_alloc);
    }
    ::close(descriptor);
  }
}

}  // namespace
