#include "chunked_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

using support::ChunkedText;

namespace {

// The positions of a text fit a std::size_t, which the update's truncation and the writes
// at an offset rely on: on a 32-bit machine a text of 4 GiB or more is refused before a
// byte past them is flushed, where its size would otherwise start again from 0.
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
