#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

namespace config_document {

class PropertyRecords;

// The outcome of an update: the section's own properties afterwards, in order, held
// compactly (a few bytes a property beyond its text), however many there are. Iterating
// gives each property's name and value, views valid as long as the listing lives and
// is not moved from.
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

}  // namespace config_document
