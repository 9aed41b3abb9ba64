#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_result.h"

namespace config_document {

namespace detail {

// What a document keeps, opaque to its users.
struct DocumentStorage;

// An iterator over items that a document's storage holds by number, one after another:
// Steps gives the item of a number (at) and the number of the item after it (next).
template <typename Item, typename Steps>
class StorageIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Item;
  using difference_type = std::ptrdiff_t;
  using pointer = const Item*;
  using reference = const Item&;

  StorageIterator() = default;
  StorageIterator(const DocumentStorage* storage, std::size_t number) : storage_(storage), number_(number) {}

  const Item& operator*() const { return Steps::at(*storage_, number_); }
  const Item* operator->() const { return &Steps::at(*storage_, number_); }
  StorageIterator& operator++() {
    number_ = Steps::next(*storage_, number_);
    return *this;
  }
  StorageIterator operator++(int) {
    StorageIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const StorageIterator& other) const { return number_ == other.number_; }

 private:
  const DocumentStorage* storage_ = nullptr;
  std::size_t number_ = 0;
};

}  // namespace detail

// One property: a non-empty name and a value held exactly as last given. Only a document
// makes properties; a property lives as long as its document.
class ConfigProperty {
 public:
  ConfigProperty(const ConfigProperty&) = delete;
  ConfigProperty& operator=(const ConfigProperty&) = delete;
  ConfigProperty(ConfigProperty&&) = delete;
  ConfigProperty& operator=(ConfigProperty&&) = delete;

  std::string_view name() const;
  std::string_view value() const;

  // The value becomes exactly the given text.
  void setValue(std::string value);

 protected:
  // For the document's own record of a property, which holds its texts.
  ConfigProperty() = default;
  ~ConfigProperty() = default;
};

// The properties of one section in order, as a range for "for" loops.
class ConfigPropertyList {
  struct Steps {
    static const ConfigProperty& at(const detail::DocumentStorage& storage, std::size_t number);
    static std::size_t next(const detail::DocumentStorage& storage, std::size_t number);
  };

 public:
  using Iterator = detail::StorageIterator<ConfigProperty, Steps>;

  Iterator begin() const { return {storage_, first_}; }
  Iterator end() const { return {storage_, none}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Precondition: !empty().
  const ConfigProperty& front() const { return Steps::at(*storage_, first_); }

 private:
  friend class ConfigSection;
  static constexpr std::uint32_t none = UINT32_MAX;  // the number after the last property
  ConfigPropertyList(const detail::DocumentStorage& storage, std::uint32_t first, std::size_t size)
      : storage_(&storage), first_(first), size_(size) {}

  const detail::DocumentStorage* storage_;
  std::uint32_t first_;
  std::size_t size_;
};

// A named, ordered set of properties with unique names. The prefixes of the name that end
// just before one of its "." name its parent sections, longest first; the empty prefix
// stands for the default section. Only a document makes sections; a section lives as
// long as its document.
class ConfigSection {
 public:
  ConfigSection(const ConfigSection&) = delete;
  ConfigSection& operator=(const ConfigSection&) = delete;
  ConfigSection(ConfigSection&&) = delete;
  ConfigSection& operator=(ConfigSection&&) = delete;

  std::string_view name() const;

  // Appends a property, or replaces the value of the one of that name where it stands.
  // The document keeps copies of name and value. Fails with "error creating new key:
  // empty key name" for an empty name.
  ConfigResult<ConfigProperty&> addProperty(std::string_view name, std::string_view value);

  // The property of that name in this section, else in the nearest parent section that
  // exists and holds it; nullptr when there is none.
  ConfigProperty* findProperty(std::string_view name);
  const ConfigProperty* findProperty(std::string_view name) const;

  // findProperty, else a new property with an empty value appended to this section.
  // Fails as addProperty does, for an empty name only.
  ConfigResult<ConfigProperty&> property(std::string_view name);

  // This section's own properties in order of creation. References to properties stay
  // valid while properties are added.
  ConfigPropertyList properties() const;

 protected:
  // For the document's own record of a section, which holds its properties.
  ConfigSection() = default;
  ~ConfigSection() = default;
};

// The sections of a document in order of creation, as a range for "for" loops.
class ConfigSectionList {
  struct Steps {
    static const ConfigSection& at(const detail::DocumentStorage& storage, std::size_t number);
    static std::size_t next(const detail::DocumentStorage& /*storage*/, std::size_t number) { return number + 1; }
  };

 public:
  using Iterator = detail::StorageIterator<ConfigSection, Steps>;

  Iterator begin() const { return {storage_, 0}; }
  Iterator end() const { return {storage_, size_}; }
  std::size_t size() const { return size_; }
  // The default section, which every document has.
  const ConfigSection& front() const { return Steps::at(*storage_, 0); }

 private:
  friend class ConfigDocument;
  ConfigSectionList(const detail::DocumentStorage& storage, std::size_t size) : storage_(&storage), size_(size) {}

  const detail::DocumentStorage* storage_;
  std::size_t size_;
};

// The configuration file in memory: sections with unique names in order of creation, the
// default section "DEFAULT" always first. Sections are never removed or reordered. A
// document is used from one thread at a time.
// Names and values are views of text that the document keeps: the loaded file's bytes,
// and copies of every text built or given later.
// Every call that gives a section or a property follows one convention:
// - one that cannot fail gives a reference (section);
// - a lookup gives a pointer, nullptr when it finds nothing, which is no failure
//   (findSection, findProperty);
// - one that can fail gives a ConfigResult of a reference (addSection, property,
//   addProperty), read like std::optional: document.addSection("a")->property("k")
//   throws ConfigResultMisuse where a step failed.
class ConfigDocument {
 public:
  static constexpr std::string_view defaultSectionName = "DEFAULT";

  // A document that holds the default section alone.
  ConfigDocument();
  ConfigDocument(const ConfigDocument&) = delete;
  ConfigDocument& operator=(const ConfigDocument&) = delete;
  ConfigDocument(ConfigDocument&&) = delete;
  ConfigDocument& operator=(ConfigDocument&&) = delete;
  ~ConfigDocument();

  // The section of exactly that name, appended empty when there is none; the document
  // keeps a copy of the name. Fails with "empty section name" for an empty name.
  ConfigResult<ConfigSection&> addSection(std::string_view name);

  // The section of exactly that name (the empty name stands for "DEFAULT"), or nullptr.
  ConfigSection* findSection(std::string_view name);
  const ConfigSection* findSection(std::string_view name) const;

  // findSection, else a new empty section appended after all others. Never fails: the
  // empty name stands for "DEFAULT" here as in findSection.
  ConfigSection& section(std::string_view name);

  // Every section once, in order of creation; the default section first. References stay
  // valid while sections are added.
  ConfigSectionList sections() const;

  // The sections in which ConfigSection::findProperty looks for a name of the section
  // called name, nearest first: that section, then its parent sections (the prefixes of
  // the name that end just before a ".", longest first; the empty prefix stands for the
  // default section), those of them that exist.
  std::vector<const ConfigSection*> lookupSections(std::string_view name) const;

 private:
  friend struct detail::DocumentStorage;  // which the loader fills without copies
  std::unique_ptr<detail::DocumentStorage> storage_;
};

}  // namespace config_document
