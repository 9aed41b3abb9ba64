#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace config_document {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "bytes load in one of the two usual orders");

// The first count bytes at bytes (count at most eight) as a number whose lowest byte is the
// first of them and whose bytes above the count are zero, on a machine of either byte
// order: so the bits of byte i are bits 8i to 8i+7, and the lowest set bit of a mask of
// the bytes (std::countr_zero) is in the first byte it marks. One load where the machine
// loads in this order, and a byte swap after it where it loads the other way.
inline std::uint64_t loadLittleEndian(const char* bytes, std::size_t count = sizeof(std::uint64_t)) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, count);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

}  // namespace config_document
