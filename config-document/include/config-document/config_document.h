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

class ConfigDocument;
class ConfigSection;
class DocumentBuilder;
struct DocumentStorage;

// One property: a non-empty name and a value held exactly as last given. Properties are
// made by their section.
class ConfigProperty {
  // Only a section makes properties.
  class Key {
    friend class ConfigSection;
    Key() = default;
  };

 public:
  ConfigProperty(Key /*key*/, std::uint32_t section) : section_(section) {}
  ConfigProperty(const ConfigProperty&) = delete;
  ConfigProperty& operator=(const ConfigProperty&) = delete;
  ConfigProperty(ConfigProperty&&) = delete;
  ConfigProperty& operator=(ConfigProperty&&) = delete;
  ~ConfigProperty();

  std::string_view name() const;
  std::string_view value() const;

  // The value becomes exactly the given text.
  void setValue(std::string value);

 private:
  friend class ConfigSection;
  friend class ConfigPropertyList;
  friend struct PropertyTexts;

  static constexpr std::uint32_t none = UINT32_MAX;

  // The name and the value, packed, since a large file has millions of properties: each a
  // pointer and a size whose largest values say how the text is held.
  const void* name_ = nullptr;
  const void* value_ = nullptr;
  std::uint32_t nameSize_ = 0;
  std::uint32_t valueSize_ = 0;
  std::uint32_t section_;      // number of the section that holds it
  std::uint32_t next_ = none;  // number of the section's next property
};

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

// The properties of one section in order, as a range for "for" loops.
class ConfigPropertyList {
  struct Steps {
    static const ConfigProperty& at(const DocumentStorage& document, std::size_t number);
    static std::size_t next(const DocumentStorage& document, std::size_t number);
  };

 public:
  using Iterator = StorageIterator<ConfigProperty, Steps>;

  Iterator begin() const { return {document_, first_}; }
  Iterator end() const { return {document_, ConfigProperty::none}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Precondition: !empty().
  const ConfigProperty& front() const { return Steps::at(*document_, first_); }

 private:
  friend class ConfigSection;
  ConfigPropertyList(const DocumentStorage& document, std::uint32_t first, std::size_t size)
      : document_(&document), first_(first), size_(size) {}

  const DocumentStorage* document_;
  std::uint32_t first_;
  std::size_t size_;
};

// A named, ordered set of properties with unique names. The prefixes of the name that end
// just before one of its "." name its parent sections, longest first; the empty prefix
// stands for the default section.
class ConfigSection {
  // Only a document makes sections.
  class Key {
    friend class ConfigDocument;
    Key() = default;
  };

 public:
  ConfigSection(Key /*key*/, std::string_view keptName, std::uint32_t number, ConfigDocument& document)
      : name_(keptName), document_(&document), number_(number) {}
  ConfigSection(const ConfigSection&) = delete;
  ConfigSection& operator=(const ConfigSection&) = delete;
  ConfigSection(ConfigSection&&) = delete;
  ConfigSection& operator=(ConfigSection&&) = delete;
  ~ConfigSection() = default;

  std::string_view name() const { return name_; }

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

 private:
  friend class ConfigDocument;
  friend class DocumentBuilder;

  // addProperty for a name and a value that the document keeps already.
  ConfigResult<ConfigProperty&> addKeptProperty(std::string_view keptName, std::string_view keptValue);

  const ConfigProperty* findOwnProperty(std::string_view name) const;

  // Appends a property whose name the section does not hold yet.
  ConfigProperty& appendProperty(std::string_view keptName, std::string_view keptValue);

  std::string_view name_;
  ConfigDocument* document_;
  std::uint32_t number_;
  std::uint32_t first_ = ConfigProperty::none;
  std::uint32_t last_ = ConfigProperty::none;
  std::uint32_t size_ = 0;
  std::uint64_t nameFilter_ = 0;  // a bit chosen by each name of the section
};

// The sections of a document in order of creation, as a range for "for" loops.
class ConfigSectionList {
  struct Steps {
    static const ConfigSection& at(const DocumentStorage& document, std::size_t number);
    static std::size_t next(const DocumentStorage& /*document*/, std::size_t number) { return number + 1; }
  };

 public:
  using Iterator = StorageIterator<ConfigSection, Steps>;

  Iterator begin() const { return {document_, 0}; }
  Iterator end() const { return {document_, size_}; }
  std::size_t size() const { return size_; }
  // The default section, which every document has.
  const ConfigSection& front() const { return Steps::at(*document_, 0); }

 private:
  friend class ConfigDocument;
  ConfigSectionList(const DocumentStorage& document, std::size_t size) : document_(&document), size_(size) {}

  const DocumentStorage* document_;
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
  friend class ConfigSection;
  friend class DocumentBuilder;

  // addSection for a name that the document keeps already; nothing is copied.
  ConfigResult<ConfigSection&> addKeptSection(std::string_view keptName);

  // The section of exactly that name, whose hash is hash, or nullptr.
  const ConfigSection* findSection(std::string_view name, std::uint32_t hash) const;

  std::unique_ptr<DocumentStorage> storage_;
};

}  // namespace config_document
