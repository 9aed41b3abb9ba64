#pragma once

#include <cstddef>
#include <optional>

namespace config_document {

// The rules by which sections take properties. The document holds every section; the
// update pass holds only those an update may change or list, in a compact form of its
// own; both decide through these functions.

// Adds a property to a section: a name that the section holds already keeps its first
// place and takes the new value; a new name goes last. Section has findOwn(name), giving
// something that converts to false when the section lacks the name and else is
// dereferenced to what replaceValue takes, replaceValue(found, value), and
// appendNew(name, value), the two of the same result.
template <typename Section, typename Name, typename Value>
decltype(auto) addToSection(Section& section, const Name& name, const Value& value) {
  if (auto found = section.findOwn(name)) return section.replaceValue(*found, value);
  return section.appendNew(name, value);
}

// What is known of a section in the lookup order (SectionLookup) and a property's name.
enum class Holding {
  holds,        // the section holds the name
  lacks,        // the section exists without it, or does not exist
  notYetKnown,  // the section may still come (the update pass reads the file in order)
};

// Which section takes a property: the nearest in the lookup order that holds it, or the
// target section (rank 0), which adds it, when none does.
struct PropertyTaker {
  enum class Kind { holder, target };
  Kind kind;
  std::size_t rank = 0;  // the holder's
};

// The section that takes a property, from holding(rank) for the ranks from `from` up to
// lastRank, which are known to lack it before from; nullopt while a nearer section than
// any that holds it is not yet known, and from is then the first such rank.
template <typename HoldingOfRank>
std::optional<PropertyTaker> propertyTaker(std::size_t lastRank, HoldingOfRank holding, std::size_t& from) {
  for (; from <= lastRank; ++from) {
    switch (holding(from)) {
      case Holding::holds: return PropertyTaker{PropertyTaker::Kind::holder, from};
      case Holding::notYetKnown: return std::nullopt;
      case Holding::lacks: break;
    }
  }
  return PropertyTaker{PropertyTaker::Kind::target};
}

}  // namespace config_document
