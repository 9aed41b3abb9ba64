// The storage under the document: a sequence that never moves its elements, the hash
// index of names, and the blocks of pages that hold the text read.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "name_hash_set.h"
#include "name_index.h"
#include "page_memory.h"
#include "stable_vector.h"
#include "test_labels.h"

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

// Blocks of names of many sizes, one after another in one set as the update's blocks are:
// a clear() that lets a large table go or zeroes a fitting one leaves no name of a block
// for the next, and the set takes the next block whole (hash 0 too, which the table
// cannot hold as it is).
TEST(NameHashSet, EachBlockAfterAClearStartsEmpty) {
  const auto hashOf = [](std::uint64_t number) { return number * 0x9E3779B97F4A7C15U; };
  NameHashSet set;
  std::uint64_t before = 0;  // where the block before begins
  std::uint64_t next = 0;
  for (const std::uint64_t size : {3U, 100'000U, 1U, 50U, 0U, 200U, 300'000U, 300'000U, 2U, 97U, 0U, 5U}) {
    const std::uint64_t first = next;
    for (std::uint64_t count = 0; count < size; ++count, ++next) {
      ASSERT_TRUE(set.insert(hashOf(next))) << "block of " << size;
    }
    for (std::uint64_t each = first; each < next; ++each) {
      ASSERT_FALSE(set.insert(hashOf(each))) << "block of " << size;
    }
    for (std::uint64_t each = before; each < first; ++each) {
      ASSERT_FALSE(set.contains(hashOf(each))) << "a name of the block before one of " << size;
    }
    set.clear();
    before = first;
  }
}

// Fills an index until it cannot grow under an address-space limit a little above what
// the process uses, then checks that every entry it had is still found and that it grows
// once memory is there again. Exits with 0 when all holds.
[[noreturn, maybe_unused]] void growIndexUntilMemoryRunsOut() {
  const auto hashOf = [](std::uint32_t number) { return number * 2654435761U; };
  const auto finds = [&](const NameIndex& index, std::uint32_t number) {
    return index.find(hashOf(number), [&](std::uint32_t candidate) { return candidate == number; }) == number;
  };
  NameIndex index;
  std::uint32_t inserted = 0;
  for (; inserted < 1000; ++inserted) index.insert(hashOf(inserted), inserted);
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  std::size_t pages = 0;
  if (std::FILE* status = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(status, "%zu", &pages) != 1) pages = 0;
    std::fclose(status);
  }
  const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20U);
  const rlimit capped{cap, limit.rlim_max};
  if (::setrlimit(RLIMIT_AS, &capped) != 0) std::_Exit(2);
  try {
    for (;; ++inserted) index.insert(hashOf(inserted), inserted);
  } catch (const std::bad_alloc&) {
  }
  for (std::uint32_t number = 0; number < inserted; ++number) {
    if (!finds(index, number)) std::_Exit(3);
  }
  ::setrlimit(RLIMIT_AS, &limit);
  index.insert(hashOf(inserted), inserted);
  std::_Exit(finds(index, inserted) ? 0 : 4);
}

// Whether a lowered address-space limit is in force once set: qemu-user takes the call and
// ignores it, since the limit would be its own, and a test that waits for memory to run
// out would then fill the machine's.
[[maybe_unused]] bool addressSpaceLimitHolds() {
  rlimit original{};
  ::getrlimit(RLIMIT_AS, &original);
  const rlimit lowered{std::min(original.rlim_cur, std::numeric_limits<rlim_t>::max() / 2), original.rlim_max};
  rlimit seen{};
  const bool held =
      ::setrlimit(RLIMIT_AS, &lowered) == 0 && ::getrlimit(RLIMIT_AS, &seen) == 0 && seen.rlim_cur == lowered.rlim_cur;
  ::setrlimit(RLIMIT_AS, &original);
  return held;
}

TEST_WITH_LABELS(NameIndex, StaysWholeWhenGrowingFails, "not-under-sanitizers") {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  if (!addressSpaceLimitHolds()) GTEST_SKIP() << "an address-space limit does not hold here (an emulator?)";
  EXPECT_EXIT(growIndexUntilMemoryRunsOut(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace

TEST(PageMemory, GrowsKeepingItsBytesWithZeroesAfterThem) {
  PageMemory memory(5000, true);
  for (std::size_t index = 0; index < memory.size(); ++index) memory.data()[index] = static_cast<char>(index % 251);
  for (const std::size_t size : {std::size_t{9000}, std::size_t{3} << 20U, std::size_t{7} << 20U}) {
    const std::size_t before = memory.size();
    memory.grow(size, true);
    ASSERT_EQ(memory.size(), size);
    for (std::size_t index = 0; index < 5000; ++index) {
      ASSERT_EQ(memory.data()[index], static_cast<char>(index % 251)) << index;
    }
    for (std::size_t index = std::max<std::size_t>(before, 5000); index < size; ++index) {
      ASSERT_EQ(memory.data()[index], 0) << index;
    }
  }
}
