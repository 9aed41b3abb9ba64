#include "config-document/config_document.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "document_storage.h"

namespace config_document {

// A large file has millions of properties: four words each on 64-bit machines.
static_assert(sizeof(void*) != 8 || sizeof(ConfigProperty) == 32);

void PropertyText::refer(const void*& data, std::uint32_t& size, std::string_view text, DocumentStorage& document) {
  if (text.size() < ownedText) {
    data = text.data();
    size = static_cast<std::uint32_t>(text.size());
  } else {
    data = &document.keepView(text);
    size = viewedText;
  }
}

void PropertyText::releaseOwnedValue() {
  if (valueSize_ == ownedText) delete static_cast<const std::string*>(value_);
  value_ = nullptr;
  valueSize_ = 0;
}

void PropertyText::referToValue(std::string_view value, DocumentStorage& document) {
  releaseOwnedValue();
  refer(value_, valueSize_, value, document);
}

void PropertyText::ownValue(std::string value) {
  auto owned = std::make_unique<std::string>(std::move(value));
  releaseOwnedValue();
  value_ = owned.release();
  valueSize_ = ownedText;
}

ConfigProperty::ConfigProperty(std::string_view keptName, std::string_view keptValue, std::uint32_t section,
                               DocumentStorage& document)
    : section_(section) {
  text_.referToName(keptName, document);
  text_.referToValue(keptValue, document);
}

const ConfigProperty& ConfigPropertyList::propertyAt(const DocumentStorage& document, std::uint32_t number) {
  return document.properties[number];
}

ConfigResult<ConfigProperty*> ConfigSection::addProperty(std::string_view name, std::string_view value) {
  if (name.empty()) return ConfigLoadError("error creating new key: empty key name");
  if (const ConfigProperty* existing = findOwnProperty(name)) {
    auto* property = const_cast<ConfigProperty*>(existing);  // a property of this section
    property->setValue(std::string(value));
    return property;
  }
  DocumentStorage& storage = *document_->storage_;
  return &appendProperty(storage.keepText(std::string(name)), storage.keepText(std::string(value)));
}

ConfigResult<ConfigProperty*> ConfigSection::addKeptProperty(std::string_view keptName, std::string_view keptValue) {
  if (keptName.empty()) return ConfigLoadError("error creating new key: empty key name");
  if (const ConfigProperty* existing = findOwnProperty(keptName)) {
    auto* property = const_cast<ConfigProperty*>(existing);  // a property of this section
    property->text_.referToValue(keptValue, *document_->storage_);
    return property;
  }
  return &appendProperty(keptName, keptValue);
}

ConfigProperty& ConfigSection::appendProperty(std::string_view keptName, std::string_view keptValue) {
  DocumentStorage& storage = *document_->storage_;
  StableVector<ConfigProperty>& properties = storage.properties;
  const auto number = static_cast<std::uint32_t>(properties.size());
  ConfigProperty& added = properties.emplace_back(keptName, keptValue, number_, storage);
  if (last_ == ConfigProperty::none) {
    first_ = number;
  } else {
    properties[last_].next_ = number;
  }
  last_ = number;
  ++size_;
  nameFilter_ |= nameFilterBit(keptName);
  if (size_ == smallSectionSize + 1) {
    // The section outgrows the search along its list: from now on the document's index
    // finds its properties.
    for (std::uint32_t each = first_; each != ConfigProperty::none; each = properties[each].next_) {
      storage.propertyIndex.insert(ConfigDocument::propertyHash(number_, properties[each].name()), each);
    }
  } else if (size_ > smallSectionSize) {
    storage.propertyIndex.insert(ConfigDocument::propertyHash(number_, keptName), number);
  }
  return added;
}

std::uint64_t ConfigSection::nameFilterBit(std::string_view name) {
  // Mixes the name's length and its first and last eight bytes, which tell apart most
  // names that share a beginning or an end.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  const std::size_t length = std::min<std::size_t>(name.size(), sizeof head);
  if (length > 0) {  // an empty view may point at no bytes at all
    std::memcpy(&head, name.data(), length);
    std::memcpy(&tail, name.data() + name.size() - length, length);
  }
  const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15U) ^ ((tail + name.size()) * 0xC2B2AE3D27D4EB4FU);
  return std::uint64_t{1} << (mixed >> 58U);
}

const ConfigProperty* ConfigSection::findOwnProperty(std::string_view name) const {
  const StableVector<ConfigProperty>& properties = document_->storage_->properties;
  if (size_ <= smallSectionSize) {
    // The few properties of a small section lie close together, where a search along
    // them costs less than a probe into the document's large index; most names are new,
    // and the filter tells so without a search.
    if ((nameFilter_ & nameFilterBit(name)) == 0) return nullptr;
    for (std::uint32_t each = first_; each != ConfigProperty::none; each = properties[each].next_) {
      if (properties[each].name() == name) return &properties[each];
    }
    return nullptr;
  }
  const std::uint32_t found =
      document_->storage_->propertyIndex.find(ConfigDocument::propertyHash(number_, name), [&](std::uint32_t number) {
        const ConfigProperty& candidate = properties[number];
        return candidate.section_ == number_ && candidate.name() == name;
      });
  return found == NameIndex::notFound ? nullptr : &properties[found];
}

ConfigProperty* ConfigSection::findProperty(std::string_view name) {
  // A property that this section's document holds, which is not const.
  return const_cast<ConfigProperty*>(std::as_const(*this).findProperty(name));
}

const ConfigProperty* ConfigSection::findProperty(std::string_view name) const {
  if (const ConfigProperty* own = findOwnProperty(name)) return own;
  // Parent names are the prefixes ending just before each ".", longest first; their
  // hashes come from one walk along the name. A parent that does not exist, or lacks the
  // name, passes the search on to the next one.
  std::vector<std::pair<std::size_t, std::uint32_t>> parents;  // length and hash of each
  std::uint64_t hash = ConfigDocument::hashBasis;
  for (std::size_t position = 0; position < name_.size(); ++position) {
    if (name_[position] == '.') parents.emplace_back(position, ConfigDocument::foldHash(hash));
    hash = ConfigDocument::hashByte(hash, name_[position]);
  }
  for (auto parentName = parents.rbegin(); parentName != parents.rend(); ++parentName) {
    const std::string_view prefix = name_.substr(0, parentName->first);
    // The empty prefix stands for the default section.
    const ConfigDocument& document = *document_;
    const ConfigSection* parent =
        prefix.empty() ? document.findSection(prefix) : document.findSection(prefix, parentName->second);
    if (parent == nullptr) continue;
    if (const ConfigProperty* inherited = parent->findOwnProperty(name)) return inherited;
  }
  return nullptr;
}

ConfigProperty* ConfigSection::property(std::string_view name) {
  if (ConfigProperty* found = findProperty(name)) return found;
  ConfigResult<ConfigProperty*> added = addProperty(name, std::string_view());
  return added.ok() ? added.value() : nullptr;
}

ConfigPropertyList ConfigSection::properties() const { return {*document_->storage_, first_, size_}; }

ConfigDocument::ConfigDocument() : storage_(std::make_unique<DocumentStorage>()) {
  (void)addKeptSection(defaultSectionName);
}

ConfigDocument::~ConfigDocument() = default;

std::uint32_t ConfigDocument::sectionHash(std::string_view name) {
  std::uint64_t hash = hashBasis;
  for (const char byte : name) hash = hashByte(hash, byte);
  return foldHash(hash);
}

std::uint32_t ConfigDocument::propertyHash(std::uint32_t section, std::string_view name) {
  constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;
  const std::uint64_t hash = std::hash<std::string_view>{}(name) ^ (section * golden);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

ConfigResult<ConfigSection*> ConfigDocument::addSection(std::string_view name) {
  if (name.empty()) return ConfigLoadError("empty section name");
  if (ConfigSection* found = findSection(name)) return found;
  return addKeptSection(storage_->keepText(std::string(name)));
}

ConfigResult<ConfigSection*> ConfigDocument::addKeptSection(std::string_view keptName) {
  if (keptName.empty()) return ConfigLoadError("empty section name");
  const std::uint32_t hash = sectionHash(keptName);
  if (const ConfigSection* found = findSection(keptName, hash)) return const_cast<ConfigSection*>(found);
  const auto number = static_cast<std::uint32_t>(sections_.size());
  ConfigSection& added = sections_.emplace_back(keptName, number, *this);
  storage_->sectionIndex.insert(hash, number);
  return &added;
}

ConfigSection* ConfigDocument::findSection(std::string_view name) {
  // A section of this document, which is not const.
  return const_cast<ConfigSection*>(std::as_const(*this).findSection(name));
}

const ConfigSection* ConfigDocument::findSection(std::string_view name) const {
  if (name.empty()) name = defaultSectionName;
  return findSection(name, sectionHash(name));
}

const ConfigSection* ConfigDocument::findSection(std::string_view name, std::uint32_t hash) const {
  const std::uint32_t found =
      storage_->sectionIndex.find(hash, [&](std::uint32_t number) { return sections_[number].name_ == name; });
  return found == NameIndex::notFound ? nullptr : &sections_[found];
}

ConfigSection& ConfigDocument::section(std::string_view name) {
  if (ConfigSection* found = findSection(name)) return *found;
  return *addSection(name).value();
}

}  // namespace config_document
