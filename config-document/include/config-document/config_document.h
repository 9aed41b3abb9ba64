#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "config-document/config_result.h"

namespace config_document {

class ConfigDocument;
class DocumentBuilder;
struct DocumentStorage;

// The name and the value of a property, packed into 24 bytes, since a large file has
// millions of properties. Each text is held in one of three ways:
// - as its bytes, which the document keeps (the loaded file, or a kept copy);
// - as a view that the document keeps, for a text of 4 GiB or more, whose size does not
//   fit in 32 bits;
// - as a std::string of its own, for a value given by setValue. The value is owned
//   because a caller's text may go before the document does, and a document that
//   kept every value ever set would grow with each update of a long-lived document.
class PropertyText {
 public:
  PropertyText() = default;
  PropertyText(const PropertyText&) = delete;
  PropertyText& operator=(const PropertyText&) = delete;
  PropertyText(PropertyText&&) = delete;
  PropertyText& operator=(PropertyText&&) = delete;
  ~PropertyText() { releaseOwnedValue(); }

  std::string_view name() const { return textAt(name_, nameSize_); }
  std::string_view value() const {
    if (valueSize_ == ownedText) return *static_cast<const std::string*>(value_);
    return textAt(value_, valueSize_);
  }

  // name and value are kept by document for its whole life.
  void referToName(std::string_view name, DocumentStorage& document) { refer(name_, nameSize_, name, document); }
  void referToValue(std::string_view value, DocumentStorage& document);

  // The value becomes a text of its own.
  void ownValue(std::string value);

 private:
  // Sizes that mark where a text is held when the pointer does not point at its bytes.
  static constexpr std::uint32_t viewedText = UINT32_MAX;     // at a std::string_view the document keeps
  static constexpr std::uint32_t ownedText = UINT32_MAX - 1;  // at a std::string of its own

  static std::string_view textAt(const void* data, std::uint32_t size) {
    if (size == viewedText) return *static_cast<const std::string_view*>(data);
    return {static_cast<const char*>(data), size};
  }

  static void refer(const void*& data, std::uint32_t& size, std::string_view text, DocumentStorage& document);
  void releaseOwnedValue();

  const void* name_ = nullptr;
  const void* value_ = nullptr;
  std::uint32_t nameSize_ = 0;
  std::uint32_t valueSize_ = 0;
};

// One property: a non-empty name and a value held exactly as last given. Properties are
// made by their section.
class ConfigProperty {
 public:
  // Made only by the document's storage; public for its in-place construction.
  ConfigProperty(std::string_view keptName, std::string_view keptValue, std::uint32_t section,
                 DocumentStorage& document);
  ConfigProperty(const ConfigProperty&) = delete;
  ConfigProperty& operator=(const ConfigProperty&) = delete;
  ConfigProperty(ConfigProperty&&) = delete;
  ConfigProperty& operator=(ConfigProperty&&) = delete;
  ~ConfigProperty() = default;

  std::string_view name() const { return text_.name(); }
  std::string_view value() const { return text_.value(); }

  // The value becomes exactly the given text.
  void setValue(std::string value) { text_.ownValue(std::move(value)); }

 private:
  friend class ConfigSection;
  friend class ConfigPropertyList;

  static constexpr std::uint32_t none = UINT32_MAX;

  PropertyText text_;
  std::uint32_t section_;      // number of the section that holds it
  std::uint32_t next_ = none;  // number of the section's next property
};

// The properties of one section in order, as a range for "for" loops.
class ConfigPropertyList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ConfigProperty;
    using difference_type = std::ptrdiff_t;
    using pointer = const ConfigProperty*;
    using reference = const ConfigProperty&;

    Iterator() = default;
    Iterator(const DocumentStorage* document, std::uint32_t number) : document_(document), number_(number) {}
    const ConfigProperty& operator*() const { return propertyAt(*document_, number_); }
    const ConfigProperty* operator->() const { return &propertyAt(*document_, number_); }
    Iterator& operator++() {
      number_ = propertyAt(*document_, number_).next_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return number_ == other.number_; }

   private:
    const DocumentStorage* document_ = nullptr;
    std::uint32_t number_ = ConfigProperty::none;
  };

  ConfigPropertyList(const DocumentStorage& document, std::uint32_t first, std::size_t size)
      : document_(&document), first_(first), size_(size) {}

  Iterator begin() const { return {document_, first_}; }
  Iterator end() const { return {document_, ConfigProperty::none}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Precondition: !empty().
  const ConfigProperty& front() const { return propertyAt(*document_, first_); }

 private:
  static const ConfigProperty& propertyAt(const DocumentStorage& document, std::uint32_t number);

  const DocumentStorage* document_;
  std::uint32_t first_;
  std::size_t size_;
};

// A named, ordered set of properties with unique names. The prefixes of the name that end
// just before one of its "." name its parent sections, longest first; the empty prefix
// stands for the default section.
class ConfigSection {
 public:
  // Made only by its document; public for its in-place construction.
  ConfigSection(std::string_view keptName, std::uint32_t number, ConfigDocument& document)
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
  ConfigResult<ConfigProperty*> addProperty(std::string_view name, std::string_view value);

  // The property of that name in this section, else in the nearest parent section that
  // exists and holds it; nullptr when there is none.
  ConfigProperty* findProperty(std::string_view name);
  const ConfigProperty* findProperty(std::string_view name) const;

  // findProperty, else a new property with an empty value appended to this section;
  // nullptr only for an empty name.
  ConfigProperty* property(std::string_view name);

  // This section's own properties in order of creation. References to properties stay
  // valid while properties are added.
  ConfigPropertyList properties() const;

 private:
  friend class ConfigDocument;
  friend class DocumentBuilder;

  // Sections of up to this many properties are searched along their list; the
  // properties of larger ones are in the document's index.
  static constexpr std::uint32_t smallSectionSize = 32;

  // addProperty for a name and a value that the document keeps already.
  ConfigResult<ConfigProperty*> addKeptProperty(std::string_view keptName, std::string_view keptValue);

  const ConfigProperty* findOwnProperty(std::string_view name) const;

  // Appends a property whose name the section does not hold yet.
  ConfigProperty& appendProperty(std::string_view keptName, std::string_view keptValue);

  // One of 64 bits chosen by the name; nameFilter_ holds those of the section's names.
  static std::uint64_t nameFilterBit(std::string_view name);

  std::string_view name_;
  ConfigDocument* document_;
  std::uint32_t number_;
  std::uint32_t first_ = ConfigProperty::none;
  std::uint32_t last_ = ConfigProperty::none;
  std::uint32_t size_ = 0;
  std::uint64_t nameFilter_ = 0;
};

// The configuration file in memory: sections with unique names in order of creation, the
// default section "DEFAULT" always first. Sections are never removed or reordered.
// Names and values are views of text that the document keeps: the loaded file's bytes,
// and copies of every text built or given later.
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
  ConfigResult<ConfigSection*> addSection(std::string_view name);

  // The section of exactly that name (the empty name stands for "DEFAULT"), or nullptr.
  ConfigSection* findSection(std::string_view name);
  const ConfigSection* findSection(std::string_view name) const;

  // findSection, else a new empty section appended after all others.
  ConfigSection& section(std::string_view name);

  // Every section once, in order of creation; the default section first. References stay
  // valid while sections are added.
  const std::deque<ConfigSection>& sections() const { return sections_; }

 private:
  friend class ConfigSection;
  friend class DocumentBuilder;

  // addSection for a name that the document keeps already; nothing is copied.
  ConfigResult<ConfigSection*> addKeptSection(std::string_view keptName);

  // Section names hash byte by byte (FNV-1a), so that the hashes of all the prefixes of a
  // name come from one walk along it.
  static constexpr std::uint64_t hashBasis = 14695981039346656037U;
  static std::uint64_t hashByte(std::uint64_t hash, char byte) {
    return (hash ^ static_cast<unsigned char>(byte)) * 1099511628211U;
  }
  static std::uint32_t foldHash(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32U)); }
  static std::uint32_t sectionHash(std::string_view name);
  // The section of exactly that name, whose sectionHash is hash, or nullptr.
  const ConfigSection* findSection(std::string_view name, std::uint32_t hash) const;
  static std::uint32_t propertyHash(std::uint32_t section, std::string_view name);

  std::unique_ptr<DocumentStorage> storage_;
  std::deque<ConfigSection> sections_;
};

}  // namespace config_document
