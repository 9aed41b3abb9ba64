#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config_syntax.h"
#include "name_hash_set.h"
#include "property_records.h"
#include "section_rules.h"

namespace config_document {

// Whether a block is of the default section, which has no header line, or a named one.
enum class SectionKind { defaultSection, named };

// Whether a held section's "[name]" line is in the output already.
enum class Header { toWrite, written };

// A section's place in the lookup order of the update (0 for the target section, then its
// parents), or nullopt for a section that the update does not look at.
using Rank = std::optional<std::size_t>;

// The names of a held section's properties: entries of a tag of the name's hash (the high
// 24 bits) and the position of its record plus one (the low 40 bits). Names are compared
// with the records themselves, which the caller passes to each call.
class RecordNames {
 public:
  std::optional<PropertyRecords::Position> find(const PropertyRecords& records, std::string_view name,
                                                std::uint64_t hash) const {
    const std::uint64_t found = slots_.find(hash, [&](std::uint64_t entry) {
      return (entry >> positionBits) == tagOf(hash) && records.nameAt(positionOf(entry)) == name;
    });
    if (found == 0) return std::nullopt;
    return positionOf(found);
  }

  // Precondition: no name of the table is the record's.
  void insert(const PropertyRecords& records, PropertyRecords::Position position, std::uint64_t hash) {
    slots_.insert(hash, (tagOf(hash) << positionBits) | (position + 1),
                  [&records](std::uint64_t entry) { return nameHash(records.nameAt(positionOf(entry))); });
  }

 private:
  static constexpr unsigned positionBits = 40;
  static std::uint64_t tagOf(std::uint64_t hash) { return hash >> positionBits; }
  static PropertyRecords::Position positionOf(std::uint64_t entry) {
    return (entry & ((std::uint64_t{1} << positionBits) - 1)) - 1;
  }

  ProbedSlots<3> slots_;
};

// A section held in memory with its properties: the sections that the update may change
// or list, a section opened by more than one header (its blocks merged), and a block that
// repeats a name. Properties are added by the document's rule (addToSection). Numbered
// names ("#1", "#2" ... for "-" properties) go into the name table only once a name
// beginning with "#" is added or looked for, since no other name can repeat them.
class HeldSection {
 public:
  HeldSection(std::string_view sectionName, SectionKind sectionKind, Rank sectionRank, Header sectionHeader)
      : name(sectionName), kind(sectionKind), rank(sectionRank), header(sectionHeader) {}
  HeldSection(const HeldSection&) = delete;
  HeldSection& operator=(const HeldSection&) = delete;

  bool isDefault() const { return kind == SectionKind::defaultSection; }

  // Adds a property (addToSection).
  void add(std::string_view propertyName, std::string_view value, bool numbered) {
    if (numbered && !numberedNamesIndexed_) {
      records_.append(propertyName, value, true);
      return;
    }
    addToSection(*this, HashedName{propertyName, nameHash(propertyName), numbered}, value);
  }

  // What addToSection needs, for a name whose hash is known.
  struct HashedName {
    std::string_view text;
    std::uint64_t hash;
    bool numbered;
  };
  std::optional<PropertyRecords::Position> findOwn(const HashedName& propertyName) {
    return find(propertyName.text, propertyName.hash);
  }
  void replaceValue(PropertyRecords::Position position, std::string_view value) { records_.setValue(position, value); }
  void appendNew(const HashedName& propertyName, std::string_view value) {
    names_.insert(records_, records_.append(propertyName.text, value, propertyName.numbered), propertyName.hash);
  }

  std::optional<PropertyRecords::Position> find(std::string_view propertyName) {
    return find(propertyName, nameHash(propertyName));
  }

  // For properties added from now on whose "-" names may repeat those before, as those of
  // another block of the section do.
  void expectRepeatedNumberedNames() {
    if (!numberedNamesIndexed_) indexNumberedNames();
  }

  const PropertyRecords& records() const { return records_; }

  // The records, for a section that is done with: the section is left empty.
  PropertyRecords takeRecords() {
    names_ = RecordNames();
    numberedNamesIndexed_ = false;
    return std::exchange(records_, PropertyRecords());
  }

  std::string name;
  SectionKind kind;
  Rank rank;
  Header header;

 private:
  std::optional<PropertyRecords::Position> find(std::string_view propertyName, std::uint64_t hash) {
    if (!numberedNamesIndexed_ && propertyName.starts_with(numberedNameStart)) indexNumberedNames();
    return names_.find(records_, propertyName, hash);
  }

  void indexNumberedNames() {
    numberedNamesIndexed_ = true;
    PropertyRecords::Position position = 0;
    PropertyRecords::Record record;
    while (records_.read(position, record)) {
      if (record.numbered) names_.insert(records_, record.position, nameHash(record.name));
    }
  }

  PropertyRecords records_;
  RecordNames names_;
  bool numberedNamesIndexed_ = false;
};

}  // namespace config_document
