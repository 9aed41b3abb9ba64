#pragma once

#include <cstdint>
#include <string_view>

#include "probed_slots.h"
#include "quick_hash.h"

namespace config_document {

// A hash index from keys to numbers (0 to 2^32 - 2), for keys that the caller keeps and
// compares itself: each entry holds the key's 32-bit hash and its number. At most half
// full, so that a search for a key that is not there (every new name) stops soon;
// growing rehashes from the stored hashes alone.
class NameIndex {
 public:
  // The number of the first entry with this hash for which matches(number) holds, or
  // notFound.
  template <typename Matches>
  std::uint32_t find(std::uint32_t hash, Matches matches) const {
    const std::uint64_t found =
        slots_.find(hash, [&](std::uint64_t entry) { return hashOf(entry) == hash && matches(numberOf(entry)); });
    return found == 0 ? notFound : numberOf(found);
  }

  // Adds an entry; the caller has made sure that its key is not in the index yet.
  void insert(std::uint32_t hash, std::uint32_t number) {
    slots_.insert(hash, (std::uint64_t{hash} << 32U) | (std::uint64_t{number} + 1), hashOf);
  }

  static constexpr std::uint32_t notFound = UINT32_MAX;

  // The index hash of a name: the library's one name hash, folded to 32 bits.
  static std::uint32_t hashOfName(std::string_view name) { return foldedHash(quickHash(name)); }

  // The index hash of a key made of a 64-bit hash (0 for none) and a number, for an
  // index that holds the keys of many owners or positions.
  static std::uint32_t mixedHash(std::uint64_t hash, std::uint64_t number) {
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;
    return foldedHash(hash ^ (number * golden));
  }

 private:
  static std::uint32_t foldedHash(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32U)); }
  static std::uint64_t hashOf(std::uint64_t entry) { return entry >> 32U; }
  static std::uint32_t numberOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) - 1; }

  ProbedSlots<2> slots_;
};

}  // namespace config_document
