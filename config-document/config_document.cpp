#include "config_document.h"

#include <functional>

void ConfigProperty::setValue(std::string value) {
  ownValue_ = std::make_unique<std::string>(std::move(value));
  value_ = *ownValue_;
}

ConfigResult<ConfigProperty*> ConfigSection::addProperty(std::string_view name, std::string_view value) {
  if (name.empty()) return ConfigLoadError("error creating new key: empty key name");
  const std::uint32_t hash = ConfigDocument::propertyHash(number_, name);
  if (ConfigProperty* existing = findOwnProperty(name, hash)) {
    existing->setValue(std::string(value));
    return existing;
  }
  return addKeptProperty(document_->keepText(std::string(name)), document_->keepText(std::string(value)));
}

ConfigResult<ConfigProperty*> ConfigSection::addKeptProperty(std::string_view keptName, std::string_view keptValue) {
  if (keptName.empty()) return ConfigLoadError("error creating new key: empty key name");
  const std::uint32_t hash = ConfigDocument::propertyHash(number_, keptName);
  if (ConfigProperty* existing = findOwnProperty(keptName, hash)) {
    existing->value_ = keptValue;
    existing->ownValue_.reset();
    return existing;
  }
  std::deque<ConfigProperty>& properties = document_->properties_;
  const auto number = static_cast<std::uint32_t>(properties.size());
  ConfigProperty& added = properties.emplace_back(keptName, keptValue, number_);
  document_->propertyIndex_.insert(hash, number);
  if (last_ == ConfigProperty::none) {
    first_ = number;
  } else {
    properties[last_].next_ = number;
  }
  last_ = number;
  ++size_;
  return &added;
}

ConfigProperty* ConfigSection::findOwnProperty(std::string_view name, std::uint32_t hash) {
  std::deque<ConfigProperty>& properties = document_->properties_;
  const std::uint32_t found = document_->propertyIndex_.find(hash, [&](std::uint32_t number) {
    const ConfigProperty& candidate = properties[number];
    return candidate.section_ == number_ && candidate.name_ == name;
  });
  return found == NameIndex::notFound ? nullptr : &properties[found];
}

ConfigProperty* ConfigSection::findProperty(std::string_view name) {
  if (ConfigProperty* own = findOwnProperty(name, ConfigDocument::propertyHash(number_, name))) return own;
  // Parent names are the prefixes ending just before each ".", longest first. A parent
  // that does not exist, or lacks the name, passes the search on to the next one.
  std::string_view parentName = name_;
  for (std::size_t dot = parentName.rfind('.'); dot != std::string_view::npos; dot = parentName.rfind('.')) {
    parentName = parentName.substr(0, dot);
    ConfigSection* parent = document_->findSection(parentName);
    if (parent == nullptr) continue;
    if (ConfigProperty* inherited = parent->findOwnProperty(name, ConfigDocument::propertyHash(parent->number_, name))) {
      return inherited;
    }
  }
  return nullptr;
}

ConfigProperty* ConfigSection::property(std::string_view name) {
  if (ConfigProperty* found = findProperty(name)) return found;
  ConfigResult<ConfigProperty*> added = addProperty(name, std::string_view());
  return added.ok() ? added.value() : nullptr;
}

ConfigPropertyList ConfigSection::properties() const { return {document_->properties_, first_, size_}; }

ConfigDocument::ConfigDocument() { (void)addKeptSection(defaultSectionName); }

std::uint32_t ConfigDocument::sectionHash(std::string_view name) {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

std::uint32_t ConfigDocument::propertyHash(std::uint32_t section, std::string_view name) {
  constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;
  const std::uint64_t hash = std::hash<std::string_view>{}(name) ^ (section * golden);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

ConfigResult<ConfigSection*> ConfigDocument::addSection(std::string_view name) {
  if (name.empty()) return ConfigLoadError("empty section name");
  if (ConfigSection* found = findSection(name)) return found;
  return addKeptSection(keepText(std::string(name)));
}

ConfigResult<ConfigSection*> ConfigDocument::addKeptSection(std::string_view keptName) {
  if (keptName.empty()) return ConfigLoadError("empty section name");
  const std::uint32_t hash = sectionHash(keptName);
  const std::uint32_t found =
      sectionIndex_.find(hash, [&](std::uint32_t number) { return sections_[number].name_ == keptName; });
  if (found != NameIndex::notFound) return &sections_[found];
  const auto number = static_cast<std::uint32_t>(sections_.size());
  ConfigSection& added = sections_.emplace_back(keptName, number, *this);
  sectionIndex_.insert(hash, number);
  return &added;
}

ConfigSection* ConfigDocument::findSection(std::string_view name) {
  if (name.empty()) name = defaultSectionName;
  const std::uint32_t found =
      sectionIndex_.find(sectionHash(name), [&](std::uint32_t number) { return sections_[number].name_ == name; });
  return found == NameIndex::notFound ? nullptr : &sections_[found];
}

ConfigSection& ConfigDocument::section(std::string_view name) {
  if (ConfigSection* found = findSection(name)) return *found;
  return *addSection(name).value();
}

std::string_view ConfigDocument::keepText(std::string text) { return keptTexts_.emplace_back(std::move(text)); }
