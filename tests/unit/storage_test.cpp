// The storage under the document: a sequence that never moves its elements, and the
// hash index of names.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "name_index.h"
#include "stable_vector.h"

using namespace config_document;  // NOLINT(google-build-using-namespace)

namespace {

TEST(StableVector, IndexesAndKeepsElementsInPlaceAcrossEveryChunkSize) {
  // Past the chunks that double (about 2.1 million elements) into the fixed-size ones.
  constexpr std::size_t count = 3'500'000;
  StableVector<std::uint64_t> values;
  std::vector<const std::uint64_t*> addresses;
  const std::vector<std::size_t> watched = {0, 63, 64, 191, 192, 2'097'087, 2'097'088, 3'145'663, 3'145'664};
  for (std::size_t index = 0; index < count; ++index) {
    const std::uint64_t& added = values.emplace_back(index * 3);
    for (const std::size_t each : watched) {
      if (each == index) addresses.push_back(&added);
    }
  }
  ASSERT_EQ(values.size(), count);
  for (std::size_t index = 0; index < count; ++index) {
    if (values[index] != index * 3) FAIL() << "element " << index << " holds " << values[index];
  }
  for (std::size_t each = 0; each < watched.size(); ++each) EXPECT_EQ(&values[watched[each]], addresses[each]);
}

TEST(NameIndex, FindsEveryEntryAlsoWhenAllHashesCollide) {
  NameIndex index;
  constexpr std::uint32_t count = 3000;
  for (std::uint32_t number = 0; number < count; ++number) index.insert(7, number);
  for (std::uint32_t number = 0; number < count; ++number) {
    EXPECT_EQ(index.find(7, [&](std::uint32_t candidate) { return candidate == number; }), number);
  }
  EXPECT_EQ(index.find(7, [](std::uint32_t) { return false; }), NameIndex::notFound);
  EXPECT_EQ(index.find(8, [](std::uint32_t) { return true; }), NameIndex::notFound);
}

}  // namespace
