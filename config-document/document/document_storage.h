#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config-document/config_document.h"
#include "name_index.h"
#include "page_memory.h"
#include "stable_vector.h"

namespace config_document {

using detail::DocumentStorage;

// A property as the document holds it: its name and value, packed, since a large file
// has millions of properties: each a pointer and a size whose largest values say how the
// text is held (see PropertyTexts).
struct StoredProperty final : ConfigProperty {
  static constexpr std::uint32_t none = UINT32_MAX;  // no property: the end of a list

  explicit StoredProperty(std::uint32_t sectionNumber) : section(sectionNumber) {}
  StoredProperty(const StoredProperty&) = delete;
  StoredProperty& operator=(const StoredProperty&) = delete;
  ~StoredProperty();

  // Every property of a document is one of these.
  static StoredProperty& of(ConfigProperty& property) { return static_cast<StoredProperty&>(property); }
  static const StoredProperty& of(const ConfigProperty& property) {
    return static_cast<const StoredProperty&>(property);
  }

  const void* nameData = nullptr;
  const void* valueData = nullptr;
  std::uint32_t nameSize = 0;
  std::uint32_t valueSize = 0;
  std::uint32_t section;      // number of the section that holds it
  std::uint32_t next = none;  // number of the section's next property
};

// A section as the document holds it: its properties are a list through the document's
// properties, found along the list while the section is small and through the
// document's index once it is large.
struct StoredSection final : ConfigSection {
  StoredSection(std::string_view keptSectionName, std::uint32_t sectionNumber, DocumentStorage& owner)
      : sectionName(keptSectionName), storage(&owner), number(sectionNumber) {}
  StoredSection(const StoredSection&) = delete;
  StoredSection& operator=(const StoredSection&) = delete;
  ~StoredSection() = default;

  // Every section of a document is one of these.
  static StoredSection& of(ConfigSection& section) { return static_cast<StoredSection&>(section); }
  static const StoredSection& of(const ConfigSection& section) { return static_cast<const StoredSection&>(section); }

  // addProperty for a name and a value that the document keeps already.
  ConfigResult<ConfigProperty&> addKeptProperty(std::string_view keptName, std::string_view keptValue);

  // The property of that name in this section itself, or nullptr.
  const StoredProperty* findOwnProperty(std::string_view name) const;

  // Appends a property whose name the section does not hold yet.
  StoredProperty& appendProperty(std::string_view keptName, std::string_view keptValue);

  std::string_view sectionName;  // kept by the document
  DocumentStorage* storage;
  std::uint32_t number;
  std::uint32_t first = StoredProperty::none;
  std::uint32_t last = StoredProperty::none;
  std::uint32_t size = 0;
  std::uint64_t nameFilter = 0;  // a bit chosen by each name of the section
};

// What a document keeps: its sections, the text that names and values are views of, the
// properties of every section, and the indexes that find them. The loader fills it from
// text that it keeps already, so that nothing is copied.
struct detail::DocumentStorage {
  static DocumentStorage& of(ConfigDocument& document) { return *document.storage_; }

  // Keeps text for the life of the document; gives a view of the kept copy.
  std::string_view keepText(std::string text) { return keptTexts.emplace_back(std::move(text)); }

  // Keeps a view, of text that the document keeps, for the life of the document.
  const std::string_view& keepView(std::string_view view) { return keptViews.emplace_back(view); }

  // ConfigDocument::addSection for a name that the document keeps already.
  ConfigResult<ConfigSection&> addKeptSection(std::string_view keptName);

  // The section of exactly that name (the empty name stands for "DEFAULT"), or nullptr;
  // with its hash given, of exactly that name.
  const StoredSection* findSection(std::string_view name) const;
  const StoredSection* findSection(std::string_view name, std::uint32_t hash) const;

  std::deque<StoredSection> sections;  // in order of creation; they never move
  std::vector<PageMemory> sources;     // blocks of bytes, such as the loaded file
  std::deque<std::string> keptTexts;
  std::deque<std::string_view> keptViews;
  StableVector<StoredProperty> properties;
  NameIndex sectionIndex;   // section numbers by name
  NameIndex propertyIndex;  // property numbers of large sections, by section number and name
};

}  // namespace config_document
