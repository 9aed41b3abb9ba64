#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config_result.h"

class ConfigDocument;

// One property: a non-empty name and a value held exactly as last given.
class ConfigProperty {
 public:
  ConfigProperty(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}

  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }

  // The value becomes exactly the given text.
  void setValue(std::string value) { value_ = std::move(value); }

 private:
  std::string name_;
  std::string value_;
};

// A named, ordered set of properties with unique names. The prefixes of the name that end
// just before one of its "." name its parent sections, longest first; the empty prefix
// stands for the default section.
class ConfigSection {
 public:
  ConfigSection(std::string name, ConfigDocument& document) : name_(std::move(name)), document_(&document) {}
  ConfigSection(const ConfigSection&) = delete;
  ConfigSection& operator=(const ConfigSection&) = delete;
  ConfigSection(ConfigSection&&) = delete;
  ConfigSection& operator=(ConfigSection&&) = delete;
  ~ConfigSection() = default;

  const std::string& name() const { return name_; }

  // Appends a property, or replaces the value of the one of that name where it stands.
  // Fails with "error creating new key: empty key name" for an empty name.
  ConfigResult<ConfigProperty*> addProperty(std::string name, std::string value);

  // The property of that name in this section, else in the nearest parent section that
  // exists and holds it; nullptr when there is none.
  ConfigProperty* findProperty(std::string_view name);

  // findProperty, else a new property with an empty value appended to this section;
  // nullptr only for an empty name.
  ConfigProperty* property(std::string_view name);

  // This section's own properties in order of creation. References stay valid while
  // properties are added.
  const std::deque<ConfigProperty>& properties() const { return properties_; }

 private:
  ConfigProperty* findOwnProperty(std::string_view name);

  std::string name_;
  ConfigDocument* document_;
  std::deque<ConfigProperty> properties_;
  std::unordered_map<std::string_view, ConfigProperty*> propertiesByName_;  // views of the names in properties_
};

// The configuration file in memory: sections with unique names in order of creation, the
// default section "DEFAULT" always first. Sections are never removed or reordered.
class ConfigDocument {
 public:
  static constexpr std::string_view defaultSectionName = "DEFAULT";

  // A document that holds the default section alone.
  ConfigDocument();
  ConfigDocument(const ConfigDocument&) = delete;
  ConfigDocument& operator=(const ConfigDocument&) = delete;
  ConfigDocument(ConfigDocument&&) = delete;
  ConfigDocument& operator=(ConfigDocument&&) = delete;
  ~ConfigDocument() = default;

  // The section of exactly that name, appended empty when there is none. Fails with
  // "empty section name" for an empty name.
  ConfigResult<ConfigSection*> addSection(std::string_view name);

  // The section of exactly that name (the empty name stands for "DEFAULT"), or nullptr.
  ConfigSection* findSection(std::string_view name);

  // findSection, else a new empty section appended after all others.
  ConfigSection& section(std::string_view name);

  // Every section once, in order of creation; the default section first. References stay
  // valid while sections are added.
  const std::deque<ConfigSection>& sections() const { return sections_; }

 private:
  std::deque<ConfigSection> sections_;
  std::unordered_map<std::string_view, ConfigSection*> sectionsByName_;  // views of the names in sections_
};
