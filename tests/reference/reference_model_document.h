#pragma once

// The reference model's document: sections of properties in order, and the parent
// sections that a property is found in. Part of the model's one translation unit,
// reference_model.cpp.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference::model {

struct Property {
  std::string name;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Property> properties;

  Property* find(std::string_view propertyName) {
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const Property& property) { return property.name == propertyName; });
    return found == properties.end() ? nullptr : &*found;
  }

  // A new name comes last; a name held already keeps its place and takes the value.
  void add(std::string_view propertyName, std::string_view value) {
    if (Property* property = find(propertyName)) {
      property->value = value;
    } else {
      properties.push_back({std::string(propertyName), std::string(value)});
    }
  }
};

inline constexpr std::string_view defaultName = "DEFAULT";

struct Document {
  std::vector<Section> sections{{std::string(defaultName), {}}};

  // The number of the section of that name (the empty name is the default section's),
  // or none.
  std::optional<std::size_t> find(std::string_view name) const {
    if (name.empty()) name = defaultName;
    for (std::size_t index = 0; index < sections.size(); ++index) {
      if (sections[index].name == name) return index;
    }
    return std::nullopt;
  }

  // The section of that name, a new one at the end when there is none.
  std::size_t section(std::string_view name) {
    if (const std::optional<std::size_t> found = find(name)) return *found;
    sections.push_back({std::string(name), {}});
    return sections.size() - 1;
  }

  // The property of that name in the section or, failing that, in its parent sections:
  // the prefixes of its name that end before a ".", longest first, the empty one
  // standing for the default section.
  Property* findProperty(std::size_t index, std::string_view name) {
    if (Property* own = sections[index].find(name)) return own;
    const std::string sectionName = sections[index].name;
    for (std::size_t dot = sectionName.rfind('.'); dot != std::string::npos;
         dot = dot == 0 ? std::string::npos : sectionName.rfind('.', dot - 1)) {
      if (const std::optional<std::size_t> parent = find(std::string_view(sectionName).substr(0, dot))) {
        if (Property* inherited = sections[*parent].find(name)) return inherited;
      }
    }
    return nullptr;
  }
};

}  // namespace reference::model
