#include "config_document.h"

ConfigResult<ConfigProperty*> ConfigSection::addProperty(std::string name, std::string value) {
  if (name.empty()) return ConfigLoadError("error creating new key: empty key name");
  if (ConfigProperty* existing = findOwnProperty(name)) {
    existing->setValue(std::move(value));
    return existing;
  }
  ConfigProperty& added = properties_.emplace_back(std::move(name), std::move(value));
  propertiesByName_.emplace(added.name(), &added);
  return &added;
}

ConfigProperty* ConfigSection::findOwnProperty(std::string_view name) {
  const auto found = propertiesByName_.find(name);
  return found == propertiesByName_.end() ? nullptr : found->second;
}

ConfigProperty* ConfigSection::findProperty(std::string_view name) {
  if (ConfigProperty* own = findOwnProperty(name)) return own;
  // Parent names are the prefixes ending just before each ".", longest first. A parent
  // that does not exist, or lacks the name, passes the search on to the next one.
  std::string_view parentName = name_;
  for (std::size_t dot = parentName.rfind('.'); dot != std::string_view::npos; dot = parentName.rfind('.')) {
    parentName = parentName.substr(0, dot);
    ConfigSection* parent = document_->findSection(parentName);
    if (parent == nullptr) continue;
    if (ConfigProperty* inherited = parent->findOwnProperty(name)) return inherited;
  }
  return nullptr;
}

ConfigProperty* ConfigSection::property(std::string_view name) {
  if (ConfigProperty* found = findProperty(name)) return found;
  ConfigResult<ConfigProperty*> added = addProperty(std::string(name), std::string());
  return added.ok() ? added.value() : nullptr;
}

ConfigDocument::ConfigDocument() {
  ConfigSection& defaultSection = sections_.emplace_back(std::string(defaultSectionName), *this);
  sectionsByName_.emplace(defaultSection.name(), &defaultSection);
}

ConfigResult<ConfigSection*> ConfigDocument::addSection(std::string_view name) {
  if (name.empty()) return ConfigLoadError("empty section name");
  const auto found = sectionsByName_.find(name);
  if (found != sectionsByName_.end()) return found->second;
  ConfigSection& added = sections_.emplace_back(std::string(name), *this);
  sectionsByName_.emplace(added.name(), &added);
  return &added;
}

ConfigSection* ConfigDocument::findSection(std::string_view name) {
  const auto found = sectionsByName_.find(name.empty() ? defaultSectionName : name);
  return found == sectionsByName_.end() ? nullptr : found->second;
}

ConfigSection& ConfigDocument::section(std::string_view name) {
  if (ConfigSection* found = findSection(name)) return *found;
  return *addSection(name).value();
}
