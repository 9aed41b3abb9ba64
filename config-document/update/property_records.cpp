#include "property_records.h"

#include <cstring>
#include <new>

namespace config_document {

namespace {

// The header of a record: its size in the high bits, its kind in the low three.
constexpr std::uint64_t numberedBit = 1U;
constexpr std::uint64_t movedValueBit = 2U;   // the value is in a value record
constexpr std::uint64_t valueRecordBit = 4U;  // a value record, not a property
constexpr unsigned kindBits = 3;

std::size_t varintSize(std::uint64_t value) {
  std::size_t size = 1;
  for (; value >= 0x80; value >>= 7U) ++size;
  return size;
}

char* writeVarint(char* out, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7U) *out++ = static_cast<char>((value & 0x7FU) | 0x80U);
  *out++ = static_cast<char>(value);
  return out;
}

const char* readVarint(const char* in, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    value |= std::uint64_t{byte & 0x7FU} << shift;
    if (byte < 0x80) return in;
  }
}

// The sizes in a record were std::size_t values when it was written, so they fit one
// again on every machine: a value's size, and the size in a header above its kind bits.
const char* readSize(const char* in, std::size_t& size) {
  std::uint64_t value = 0;
  in = readVarint(in, value);
  size = static_cast<std::size_t>(value);
  return in;
}

std::size_t sizeInHeader(std::uint64_t header) { return static_cast<std::size_t>(header >> kindBits); }

}  // namespace

char* PropertyRecords::at(Position position) const { return blocks_[blockOf(position)].get() + offsetOf(position); }

PropertyRecords::Position PropertyRecords::reserve(std::size_t size) {
  if (blocks_.empty() || used_.back() + size > blockSize) {
    // A record larger than a block gets a block of its own, which then counts as full.
    const std::size_t capacity = size > blockSize ? size : blockSize;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity));
    used_.push_back(0);
  }
  const Position position = (Position{blocks_.size() - 1} << offsetBits) | used_.back();
  used_.back() += size;
  end_ = after(position, size);
  return position;
}

PropertyRecords::Position PropertyRecords::append(std::string_view name, std::string_view value, bool numbered) {
  const std::uint64_t header = (std::uint64_t{name.size()} << kindBits) | (numbered ? numberedBit : 0U);
  const std::size_t size = varintSize(header) + varintSize(value.size()) + name.size() + value.size();
  const Position position = reserve(size);
  char* out = writeVarint(at(position), header);
  out = writeVarint(out, value.size());
  if (!name.empty()) std::memcpy(out, name.data(), name.size());
  if (!value.empty()) std::memcpy(out + name.size(), value.data(), value.size());
  ++count_;
  return position;
}

void PropertyRecords::setValue(Position position, std::string_view value) {
  char* record = at(position);
  std::uint64_t header = 0;
  std::size_t valueSize = 0;
  const char* text = readSize(readVarint(record, header), valueSize);
  char* valueText = const_cast<char*>(text) + sizeInHeader(header);
  if ((header & movedValueBit) != 0) {
    std::uint64_t valueHeader = 0;
    valueText = const_cast<char*>(readVarint(at(movedValue(position)), valueHeader));
    valueSize = sizeInHeader(valueHeader);
  }
  if (valueSize == value.size()) {
    if (!value.empty()) std::memcpy(valueText, value.data(), value.size());
    return;
  }
  const std::uint64_t valueHeader = (std::uint64_t{value.size()} << kindBits) | valueRecordBit;
  const Position moved = reserve(varintSize(valueHeader) + value.size());
  char* out = writeVarint(at(moved), valueHeader);
  if (!value.empty()) std::memcpy(out, value.data(), value.size());
  setMovedValue(position, moved);
  // The kind bits lie in the header's first byte, whatever its size.
  *record = static_cast<char>(*record | static_cast<char>(movedValueBit));
}

std::uint32_t PropertyRecords::indexHash(Position position) { return NameIndex::mixedHash(0, position); }

PropertyRecords::Position PropertyRecords::movedValue(Position position) const {
  const std::uint32_t found =
      movedIndex_.find(indexHash(position), [&](std::uint32_t each) { return movedValues_[each].first == position; });
  return movedValues_[found].second;  // the property's record says it has one
}

void PropertyRecords::setMovedValue(Position position, Position moved) {
  const std::uint32_t found =
      movedIndex_.find(indexHash(position), [&](std::uint32_t each) { return movedValues_[each].first == position; });
  if (found != NameIndex::notFound) {
    movedValues_[found].second = moved;
    return;
  }
  // The index numbers its entries in 32 bits: more of them could not be held anyway.
  if (movedValues_.size() >= NameIndex::notFound) throw std::bad_alloc();
  movedValues_.emplace_back(position, moved);
  try {
    movedIndex_.insert(indexHash(position), static_cast<std::uint32_t>(movedValues_.size() - 1));
  } catch (...) {
    movedValues_.pop_back();
    throw;
  }
}

std::string_view PropertyRecords::nameAt(Position position) const {
  std::uint64_t header = 0;
  std::size_t valueSize = 0;
  const char* text = readSize(readVarint(at(position), header), valueSize);
  return {text, sizeInHeader(header)};
}

// The position after a record of size bytes at position: the next block's first when the
// record ends its block.
PropertyRecords::Position PropertyRecords::after(Position position, std::size_t size) const {
  const std::size_t block = blockOf(position);
  return offsetOf(position) + size >= used_[block] ? Position{block + 1} << offsetBits : position + size;
}

bool PropertyRecords::read(Position& position, Record& record) const {
  while (position < end_) {
    std::uint64_t header = 0;
    const char* start = at(position);
    const char* next = readVarint(start, header);
    if ((header & valueRecordBit) != 0) {
      position = after(position, static_cast<std::size_t>(next - start) + sizeInHeader(header));
      continue;
    }
    std::size_t valueSize = 0;
    next = readSize(next, valueSize);
    record.name = std::string_view(next, sizeInHeader(header));
    record.value = std::string_view(next + record.name.size(), valueSize);
    record.numbered = (header & numberedBit) != 0;
    record.position = position;
    if ((header & movedValueBit) != 0) {
      std::uint64_t valueHeader = 0;
      const char* moved = readVarint(at(movedValue(position)), valueHeader);
      record.value = std::string_view(moved, sizeInHeader(valueHeader));
    }
    position = after(position, static_cast<std::size_t>(next - start) + record.name.size() + valueSize);
    return true;
  }
  return false;
}

}  // namespace config_document
