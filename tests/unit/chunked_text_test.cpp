#include "chunked_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

using support::ChunkedText;

namespace {

// Text kept from a position on is never flushed until it is released, whatever is
// appended after it, pieces larger than a chunk among them; until then it can be taken
// back, and the text flushed in the end is the text appended, without what was taken back.
TEST(ChunkedText, KeptTextStaysOutOfFlushUntilReleased) {
  constexpr std::size_t chunk = 16;
  std::string flushed;
  ChunkedText text(chunk, [&](std::string_view piece) { flushed.append(piece); });
  std::string expected;
  const auto append = [&](const std::string& piece) {
    text.append(piece);
    expected += piece;
  };
  append("before the kept part\n");
  const std::size_t keptFrom = text.size();
  text.keepFrom(keptFrom);
  for (const std::string& piece : {std::string("a=1\n"), std::string(40, 'x'), std::string("b=2\n")}) {
    append(piece);
    EXPECT_LE(flushed.size(), keptFrom);
  }
  EXPECT_EQ(text.keptSize(), text.size() - keptFrom);
  char* room = text.reserve(3);
  room[0] = 'r';
  text.commit(1);
  expected += "r";
  EXPECT_LE(flushed.size(), keptFrom);
  text.truncate(keptFrom + 4);
  expected.resize(keptFrom + 4);
  text.release();
  append(std::string(50, 'y'));
  append("end\n");
  text.finish();
  EXPECT_EQ(flushed, expected);
}

// The positions of a text fit a std::size_t, which the writes at an offset rely on: on a
// 32-bit machine a text of 4 GiB or more is refused before a byte past them is flushed,
// where its size would otherwise start again from 0.
TEST(ChunkedText, ATextBeyondTheAddressSpaceIsRefusedBeforeItIsFlushed) {
  if constexpr (sizeof(std::size_t) >= 8) {
    GTEST_SKIP() << "a 64-bit machine has positions for any text";
  } else {
    const std::string piece(std::size_t{64} << 20U, 'x');  // flushed where it lies, without a copy
    std::uint64_t flushed = 0;
    ChunkedText text(std::size_t{128} * 1024, [&](std::string_view chunk) { flushed += chunk.size(); });
    bool refused = false;
    for (int count = 0; count < 80 && !refused; ++count) {  // 5 GiB
      try {
        text.append("k=v\n");
        text.append(piece);
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(text.size(), flushed);
  }
}

}  // namespace
