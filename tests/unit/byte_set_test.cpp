#include "byte_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace config_document;  // NOLINT(google-build-using-namespace)

namespace {

// The word-at-a-time scan of short texts and the one-pass scan of long ones must find
// what a plain search finds, at every length and starting point, with members dense or
// rare.
TEST(ByteSet, FindsTheFirstMemberLikeAPlainSearch) {
  std::mt19937 engine(15);
  const std::string alphabet = "ab=:#;\n\x80\xff";
  for (const std::string_view members : {"=:", "#;", "=:\n", "\n#;"}) {
    const ByteSet set(members);
    for (int round = 0; round < 3000; ++round) {
      std::string text(std::uniform_int_distribution<std::size_t>(0, round % 2 == 0 ? 300 : 3000)(engine), 'x');
      const int rarity = round % 3 == 0 ? 2000 : 9;
      for (char& byte : text) {
        if (std::uniform_int_distribution<int>(0, rarity)(engine) == 0) {
          byte = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(engine)];
        }
      }
      const std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size() + 1)(engine);
      ASSERT_EQ(set.findIn(text, from), std::string_view(text).find_first_of(members, from))
          << testing::PrintToString(text) << " from " << from;
    }
  }
}

// Within one word the first member counts, wherever the others stand, and a byte that
// differs from a member in its lowest bit alone, which the zero-byte test may mark
// falsely next to a true mark, is never taken for one: at each position of a short
// text and of the tail of a long one.
TEST(ByteSet, FindsTheFirstMemberOfAWordAndNoByteNextToOne) {
  for (const std::string_view members : {"=:", "#;", "\n#;"}) {
    const ByteSet set(members);
    const char member = members.back();
    const char neighbour = static_cast<char>(member ^ 1);
    ASSERT_FALSE(set.contains(neighbour));
    for (const std::size_t size : {std::size_t{24}, std::size_t{300}}) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, neighbour);
        text[at] = member;
        for (std::size_t later = at + 1; later < size; later += 3) text[later] = members.front();
        ASSERT_EQ(set.findIn(text), at) << testing::PrintToString(text);
        ASSERT_EQ(set.findIn(text, at), at);
        ASSERT_EQ(set.findIn(text, at + 1),
                  at + 1 < size ? std::string_view(text).find_first_of(members, at + 1) : std::string_view::npos);
      }
    }
  }
}

}  // namespace
