#include "config-document/config_document.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "document_storage.h"
#include "load_errors.h"
#include "quick_hash.h"
#include "section_lookup.h"
#include "section_rules.h"

namespace config_document {

// A large file has millions of properties: four words each on 64-bit machines.
static_assert(sizeof(void*) != 8 || sizeof(StoredProperty) == 32);

namespace {

// A property's index hash is mixed with its section's number, since one index holds the
// properties of every large section.
std::uint32_t sectionHash(std::string_view name) { return NameIndex::hashOfName(name); }

std::uint32_t propertyHash(std::uint32_t section, std::string_view name) {
  return NameIndex::mixedHash(quickHash(name), section);
}

// Sections of up to this many properties are searched along their list; the properties
// of larger ones are in the document's index.
constexpr std::uint32_t smallSectionSize = 32;

// One of 64 bits chosen by the name, for a section's filter of its names: the top six bits
// of its hash.
std::uint64_t nameFilterBit(std::string_view name) { return std::uint64_t{1} << (quickHash(name) >> 58U); }

}  // namespace

// How a property holds its name and value: a pointer and a 32-bit size, where the two
// largest sizes mark texts held otherwise. A text is held
// - as its bytes, which the document keeps (the loaded file, or a kept copy);
// - at a std::string_view that the document keeps (viewedText), for a text of 4 GiB or
//   more, whose size does not fit in 32 bits;
// - at a std::string of its own (ownedText), for a value given by setValue: owned because
//   a caller's text may go before the document does, and a document that kept every value
//   ever set would grow with each update of a long-lived document.
struct PropertyTexts {
  static constexpr std::uint32_t viewedText = UINT32_MAX;
  static constexpr std::uint32_t ownedText = UINT32_MAX - 1;

  static std::string_view textAt(const void* data, std::uint32_t size) {
    if (size == viewedText) return *static_cast<const std::string_view*>(data);
    if (size == ownedText) return *static_cast<const std::string*>(data);
    return {static_cast<const char*>(data), size};
  }

  // text is kept by storage for the document's whole life.
  static void refer(const void*& data, std::uint32_t& size, std::string_view text, DocumentStorage& storage) {
    if (text.size() < ownedText) {
      data = text.data();
      size = static_cast<std::uint32_t>(text.size());
    } else {
      data = &storage.keepView(text);
      size = viewedText;
    }
  }

  static void referToValue(StoredProperty& property, std::string_view value, DocumentStorage& storage) {
    releaseOwnedValue(property);
    refer(property.valueData, property.valueSize, value, storage);
  }

  static void ownValue(StoredProperty& property, std::string value) {
    auto owned = std::make_unique<std::string>(std::move(value));
    releaseOwnedValue(property);
    property.valueData = owned.release();
    property.valueSize = ownedText;
  }

  static void releaseOwnedValue(StoredProperty& property) {
    if (property.valueSize == ownedText) delete static_cast<const std::string*>(property.valueData);
    property.valueData = nullptr;
    property.valueSize = 0;
  }
};

StoredProperty::~StoredProperty() { PropertyTexts::releaseOwnedValue(*this); }

std::string_view ConfigProperty::name() const {
  const StoredProperty& stored = StoredProperty::of(*this);
  return PropertyTexts::textAt(stored.nameData, stored.nameSize);
}

std::string_view ConfigProperty::value() const {
  const StoredProperty& stored = StoredProperty::of(*this);
  return PropertyTexts::textAt(stored.valueData, stored.valueSize);
}

void ConfigProperty::setValue(std::string value) {
  PropertyTexts::ownValue(StoredProperty::of(*this), std::move(value));
}

const ConfigProperty& ConfigPropertyList::Steps::at(const DocumentStorage& storage, std::size_t number) {
  return storage.properties[number];
}

std::size_t ConfigPropertyList::Steps::next(const DocumentStorage& storage, std::size_t number) {
  static_assert(none == StoredProperty::none);
  return storage.properties[number].next;
}

std::string_view ConfigSection::name() const { return StoredSection::of(*this).sectionName; }

namespace {

// A section as addToSection takes it, with a name and value that the document copies (a
// caller's) or keeps already (the loader's).
struct SectionAdding {
  enum class Texts { copied, kept };
  StoredSection& section;
  Texts texts;

  const StoredProperty* findOwn(std::string_view name) const { return section.findOwnProperty(name); }
  StoredProperty& replaceValue(const StoredProperty& found, std::string_view value) const {
    auto& property = const_cast<StoredProperty&>(found);  // a property of this section
    if (texts == Texts::copied) {
      property.setValue(std::string(value));
    } else {
      PropertyTexts::referToValue(property, value, *section.storage);
    }
    return property;
  }
  StoredProperty& appendNew(std::string_view name, std::string_view value) const {
    if (texts == Texts::kept) return section.appendProperty(name, value);
    DocumentStorage& storage = *section.storage;
    return section.appendProperty(storage.keepText(std::string(name)), storage.keepText(std::string(value)));
  }
};

}  // namespace

ConfigResult<ConfigProperty&> ConfigSection::addProperty(std::string_view name, std::string_view value) {
  if (name.empty()) return emptyKeyNameError();
  SectionAdding section{StoredSection::of(*this), SectionAdding::Texts::copied};
  return addToSection(section, name, value);
}

ConfigResult<ConfigProperty&> StoredSection::addKeptProperty(std::string_view keptName, std::string_view keptValue) {
  if (keptName.empty()) return emptyKeyNameError();
  SectionAdding section{*this, SectionAdding::Texts::kept};
  return addToSection(section, keptName, keptValue);
}

StoredProperty& StoredSection::appendProperty(std::string_view keptName, std::string_view keptValue) {
  StableVector<StoredProperty>& properties = storage->properties;
  const auto added = static_cast<std::uint32_t>(properties.size());
  StoredProperty& property = properties.emplace_back(number);
  PropertyTexts::refer(property.nameData, property.nameSize, keptName, *storage);
  PropertyTexts::refer(property.valueData, property.valueSize, keptValue, *storage);
  if (last == StoredProperty::none) {
    first = added;
  } else {
    properties[last].next = added;
  }
  last = added;
  ++size;
  nameFilter |= nameFilterBit(keptName);
  if (size == smallSectionSize + 1) {
    // The section outgrows the search along its list: from now on the document's index
    // finds its properties.
    for (std::uint32_t each = first; each != StoredProperty::none; each = properties[each].next) {
      storage->propertyIndex.insert(propertyHash(number, properties[each].name()), each);
    }
  } else if (size > smallSectionSize) {
    storage->propertyIndex.insert(propertyHash(number, keptName), added);
  }
  return property;
}

const StoredProperty* StoredSection::findOwnProperty(std::string_view name) const {
  const StableVector<StoredProperty>& properties = storage->properties;
  if (size <= smallSectionSize) {
    // The few properties of a small section lie close together, where a search along
    // them costs less than a probe into the document's large index; most names are new,
    // and the filter tells so without a search.
    if ((nameFilter & nameFilterBit(name)) == 0) return nullptr;
    for (std::uint32_t each = first; each != StoredProperty::none; each = properties[each].next) {
      if (properties[each].name() == name) return &properties[each];
    }
    return nullptr;
  }
  const std::uint32_t found = storage->propertyIndex.find(propertyHash(number, name), [&](std::uint32_t each) {
    const StoredProperty& candidate = properties[each];
    return candidate.section == number && candidate.name() == name;
  });
  return found == NameIndex::notFound ? nullptr : &properties[found];
}

ConfigProperty* ConfigSection::findProperty(std::string_view name) {
  // A property that this section's document holds, which is not const.
  return const_cast<ConfigProperty*>(std::as_const(*this).findProperty(name));
}

const ConfigProperty* ConfigSection::findProperty(std::string_view name) const {
  const StoredSection& stored = StoredSection::of(*this);
  if (const StoredProperty* own = stored.findOwnProperty(name)) return own;
  // The section lacks it (rank 0): its parents are looked at; one that does not exist
  // lacks it too.
  const SectionLookup lookup(stored.sectionName);
  const StoredProperty* found = nullptr;
  const auto holding = [&](std::size_t rank) {
    const StoredSection* parent = stored.storage->findSection(lookup.nameAt(rank));
    found = parent == nullptr ? nullptr : parent->findOwnProperty(name);
    return found == nullptr ? Holding::lacks : Holding::holds;
  };
  std::size_t from = 1;
  const std::optional<PropertyTaker> taker = propertyTaker(lookup.lastRank(), holding, from);
  return taker && taker->kind == PropertyTaker::Kind::holder ? found : nullptr;
}

ConfigResult<ConfigProperty&> ConfigSection::property(std::string_view name) {
  if (ConfigProperty* found = findProperty(name)) return *found;
  return addProperty(name, std::string_view());
}

ConfigPropertyList ConfigSection::properties() const {
  const StoredSection& stored = StoredSection::of(*this);
  return {*stored.storage, stored.first, stored.size};
}

ConfigDocument::ConfigDocument() : storage_(std::make_unique<DocumentStorage>()) {
  (void)storage_->addKeptSection(defaultSectionName);
}

ConfigDocument::~ConfigDocument() = default;

ConfigResult<ConfigSection&> ConfigDocument::addSection(std::string_view name) {
  if (name.empty()) return emptySectionNameError();
  if (ConfigSection* found = findSection(name)) return *found;
  return storage_->addKeptSection(storage_->keepText(std::string(name)));
}

ConfigResult<ConfigSection&> DocumentStorage::addKeptSection(std::string_view keptName) {
  if (keptName.empty()) return emptySectionNameError();
  const std::uint32_t hash = sectionHash(keptName);
  if (const StoredSection* found = findSection(keptName, hash)) return const_cast<StoredSection&>(*found);
  const auto number = static_cast<std::uint32_t>(sections.size());
  StoredSection& added = sections.emplace_back(keptName, number, *this);
  sectionIndex.insert(hash, number);
  return added;
}

ConfigSection* ConfigDocument::findSection(std::string_view name) {
  // A section of this document, which is not const.
  return const_cast<StoredSection*>(storage_->findSection(name));
}

const ConfigSection* ConfigDocument::findSection(std::string_view name) const { return storage_->findSection(name); }

const StoredSection* DocumentStorage::findSection(std::string_view name) const {
  if (name.empty()) name = ConfigDocument::defaultSectionName;
  return findSection(name, sectionHash(name));
}

const StoredSection* DocumentStorage::findSection(std::string_view name, std::uint32_t hash) const {
  const std::uint32_t found =
      sectionIndex.find(hash, [&](std::uint32_t number) { return sections[number].sectionName == name; });
  return found == NameIndex::notFound ? nullptr : &sections[found];
}

const ConfigSection& ConfigSectionList::Steps::at(const DocumentStorage& storage, std::size_t number) {
  return storage.sections[number];
}

ConfigSectionList ConfigDocument::sections() const { return {*storage_, storage_->sections.size()}; }

std::vector<const ConfigSection*> ConfigDocument::lookupSections(std::string_view name) const {
  std::vector<const ConfigSection*> sections;
  const SectionLookup lookup(name);
  for (std::size_t rank = 0; rank <= lookup.lastRank(); ++rank) {
    if (const ConfigSection* section = findSection(lookup.nameAt(rank))) sections.push_back(section);
  }
  return sections;
}

ConfigSection& ConfigDocument::section(std::string_view name) {
  if (ConfigSection* found = findSection(name)) return *found;
  // A name that findSection does not find is not empty (the empty name finds the default
  // section), so addSection cannot fail.
  return addSection(name).value();
}

}  // namespace config_document
