/*
 * Lists a section's properties from the records it owns, decoding one property at each step of an
 * iterator rather than building them all beforehand.
 */
#include "config-document/config_listing.h"
#include "property_records.h"

namespace config_document {

ConfigListing::ConfigListing() = default;
ConfigListing::ConfigListing(std::unique_ptr<PropertyRecords> records) : records_(std::move(records)) {}
ConfigListing::ConfigListing(ConfigListing&& other) noexcept = default;
ConfigListing& ConfigListing::operator=(ConfigListing&& other) noexcept = default;
ConfigListing::~ConfigListing() = default;

std::size_t ConfigListing::size() const { return records_ ? records_->size() : 0; }

ConfigListing::Iterator::Iterator(const PropertyRecords* records) : records_(records) {
  if (records_ != nullptr) ++*this;
}

ConfigListing::Iterator& ConfigListing::Iterator::operator++() {
  PropertyRecords::Record record;
  // read() moves next_ past the property it gives, so next_ is already beyond the one property_
  // shows.
  atEnd_ = !records_->read(next_, record);
  if (!atEnd_) property_ = {record.name, record.value};
  return *this;
}

}  // namespace config_document
