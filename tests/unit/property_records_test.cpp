// The compact store of a held section's properties against a plain list: the same
// properties in the same order, with the latest values, through blocks, records larger
// than a block and values set again with every size.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config-document/config_update.h"
#include "config_listing_access.h"
#include "property_records.h"

namespace config_document {
namespace {

// Walks the store from position 0; read() moves position on to the next record and returns false
// after the last one. Each name and value is copied out before record is filled again, and nameAt
// must give the same name for the position that the record carries.
std::vector<std::pair<std::string, std::string>> everyProperty(const PropertyRecords& records) {
  std::vector<std::pair<std::string, std::string>> properties;
  PropertyRecords::Position position = 0;
  PropertyRecords::Record record;
  while (records.read(position, record)) {
    EXPECT_EQ(records.nameAt(record.position), record.name);
    properties.emplace_back(record.name, record.value);
  }
  return properties;
}

TEST(PropertyRecords, HoldWhatAListHolds) {
  std::mt19937 random(20261215);
  // The argument bounds only the middle sizes, up to 299,999 bytes here; one draw in fifty ignores
  // it and gives 1,048,576 to 1,051,575 bytes. The short sizes run from 0 to 11, so empty values
  // occur too.
  const auto text = [&](std::size_t longest) {
    // Mostly short, some past a block (1 MiB) or filling most of one.
    const std::size_t size = random() % 50 == 0  ? (std::size_t{1} << 20U) + random() % 3000
                             : random() % 7 == 0 ? random() % longest
                                                 : random() % 12;
    return std::string(size, static_cast<char>('a' + random() % 26));
  };
  for (int round = 0; round < 8; ++round) {
    PropertyRecords records;
    std::vector<std::pair<std::string, std::string>> expected;
    // positions[i] is what append returned for expected[i]. It is used again after later appends
    // and after earlier changes of the same value, so it must stay good through both.
    std::vector<PropertyRecords::Position> positions;
    for (int step = 0; step < 400; ++step) {
      if (!expected.empty() && random() % 3 == 0) {
        const std::size_t index = random() % expected.size();
        expected[index].second = text(300000);
        records.setValue(positions[index], expected[index].second);
      } else {
        expected.emplace_back("n" + std::to_string(step), text(300000));
        positions.push_back(records.append(expected.back().first, expected.back().second, step % 2 == 0));
      }
      // Setting a value, however much longer or shorter, must not change the count.
      ASSERT_EQ(records.size(), expected.size());
    }
    ASSERT_EQ(everyProperty(records), expected);
  }
}

TEST(PropertyRecords, AListingGivesItsPropertiesInOrder) {
  const ConfigListing none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  PropertyRecords records;
  records.append("k", "1");
  records.append("empty", "");
  // At 2,000,000 bytes the name alone is longer than a block of 1,048,576.
  records.append(std::string(2000000, 'n'), "v");
  ConfigListing listing = ConfigListingAccess::fromRecords(std::move(records));
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& [name, value] : listing) listed.emplace_back(name, value);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"k", "1"}, {"empty", ""}, {std::string(2000000, 'n'), "v"}};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listing.size(), 3U);
  const ConfigListing moved = std::move(listing);
  EXPECT_EQ(moved.begin()->name, "k");
}

}  // namespace
}  // namespace config_document
