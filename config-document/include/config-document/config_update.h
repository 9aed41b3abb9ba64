#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "config-document/config_result.h"

namespace config_document {

// The update of one run: the property of the section gets the value, as ConfigDocument's
// section(), ConfigSection's property() and ConfigProperty's setValue() give it.
struct ConfigUpdate {
  std::string_view section;   // empty for the default section
  std::string_view property;  // not empty
  std::string_view value;
};

class PropertyRecords;

// The outcome of an update: the section's own properties afterwards, in order, held
// compactly (a few bytes a property beyond its text), however many there are. Iterating
// gives each property's name and value, views valid as long as the listing lives and
// is not changed.
class ConfigListing {
 public:
  struct Property {
    std::string_view name;
    std::string_view value;
  };

  class Iterator {
   public:
    using value_type = Property;
    using difference_type = std::ptrdiff_t;
    using pointer = const Property*;
    using reference = const Property&;
    using iterator_category = std::input_iterator_tag;

    Iterator() = default;
    const Property& operator*() const { return property_; }
    const Property* operator->() const { return &property_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return atEnd_ == other.atEnd_ && (atEnd_ || next_ == other.next_); }

   private:
    friend class ConfigListing;
    explicit Iterator(const PropertyRecords* records);

    const PropertyRecords* records_ = nullptr;
    std::uint64_t next_ = 0;  // where the property after the current one is read from
    Property property_;
    bool atEnd_ = true;
  };

  ConfigListing();
  ConfigListing(ConfigListing&& other) noexcept;
  ConfigListing& operator=(ConfigListing&& other) noexcept;
  ConfigListing(const ConfigListing&) = delete;
  ConfigListing& operator=(const ConfigListing&) = delete;
  ~ConfigListing();

  Iterator begin() const { return Iterator(records_.get()); }
  Iterator end() const { return {}; }
  std::size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  friend struct ConfigListingAccess;
  explicit ConfigListing(std::unique_ptr<PropertyRecords> records);

  std::unique_ptr<PropertyRecords> records_;
};

// Where the written form of the updated document goes, in consecutive pieces.
class ConfigTextSink {
 public:
  ConfigTextSink() = default;
  ConfigTextSink(const ConfigTextSink&) = delete;
  ConfigTextSink& operator=(const ConfigTextSink&) = delete;
  ConfigTextSink(ConfigTextSink&&) = delete;
  ConfigTextSink& operator=(ConfigTextSink&&) = delete;
  virtual ~ConfigTextSink() = default;

  // Appends text.
  virtual void write(std::string_view text) = 0;
};

// A sink that keeps the text in a string.
class ConfigStringSink : public ConfigTextSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads the configuration file at path with the rules and messages of
// loadConfigDocument, applies update, and writes the written form of the updated
// document (ConfigWrittenForm) to sink while the file is read, one section at a time:
// memory does not grow with the file, but with the sections the update changes or lists
// and those opened by more than one header (whose blocks merge at the first), and the
// lines of the file are not kept. Gives the listing, or a failure after which what sink holds is of
// no use: the load's, or, once the file has been read, a refusal
// (ConfigLoadError::Kind::unwritable) of an update whose section name, property name or
// value the written form cannot carry (unwritableSectionName and the others), among them
// an empty property name.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigFile(const std::string& path, const ConfigUpdate& update,
                                                           ConfigTextSink& sink);

// The same for the configuration file open for reading at descriptor, which stays the
// caller's (path names it in messages, and is not opened): read from its start whatever
// the descriptor's position, which is left as it is, as loadConfigDocument does.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigFile(int descriptor, const std::string& path,
                                                           const ConfigUpdate& update, ConfigTextSink& sink);

// The same for text, the content of a configuration file.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigText(std::string_view text, const ConfigUpdate& update,
                                                           ConfigTextSink& sink);

}  // namespace config_document
