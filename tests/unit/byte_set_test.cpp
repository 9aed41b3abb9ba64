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

}  // namespace
