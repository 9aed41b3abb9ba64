#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "name_index.h"

namespace config_document {

// Properties in the order they were added, each a name and a value, held compactly: the
// records lie one after the other in blocks of a fixed size (a record larger than a block
// gets one of its own), so that adding never moves what is there, and a property costs
// its text and two to four bytes more. A record is found by its position (its block's
// number, then its offset in the block). A value set again is written over the former
// one when it has the same size, and otherwise appended as a value record, which the
// property's record then stands for.
class PropertyRecords {
 public:
  using Position = std::uint64_t;

  // Appends a property, numbered when its name stands for a "-" property; gives its
  // position.
  Position append(std::string_view name, std::string_view value, bool numbered = false);

  void setValue(Position position, std::string_view value);

  struct Record {
    std::string_view name;
    std::string_view value;  // the latest, valid until the next change
    bool numbered = false;
    Position position = 0;
  };
  // Reads the property at position or after it into record and moves position past it;
  // false when no property is left. Reading from 0 gives every property in order.
  bool read(Position& position, Record& record) const;

  // The name of the property at a position that append gave.
  std::string_view nameAt(Position position) const;

  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t blockSize = std::size_t{1} << 20U;
  static constexpr unsigned offsetBits = 20;

  // Room for size bytes in the last block, or in a new one; gives the position.
  Position reserve(std::size_t size);
  char* at(Position position) const;
  // A position's block and its offset in the block; blocks are counted in memory, so the
  // block's number fits a std::size_t on every machine.
  static std::size_t blockOf(Position position) { return static_cast<std::size_t>(position >> offsetBits); }
  static std::size_t offsetOf(Position position) {
    return static_cast<std::size_t>(position & ((Position{1} << offsetBits) - 1));
  }
  Position after(Position position, std::size_t size) const;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::size_t> used_;  // the bytes of each block in use
  Position end_ = 0;               // the position after the last record
  std::size_t count_ = 0;
  // The value record of a property whose value was set again with another size: found by
  // the property's position in movedValues_ (position and value record) through the index.
  Position movedValue(Position position) const;
  void setMovedValue(Position position, Position moved);
  static std::uint32_t indexHash(Position position);
  std::vector<std::pair<Position, Position>> movedValues_;
  NameIndex movedIndex_;
};

}  // namespace config_document
