#pragma once

#include <memory>
#include <utility>

#include "config-document/config_listing.h"
#include "property_records.h"

namespace config_document {

// How the library hands a section's records to a listing, without a copy.
struct ConfigListingAccess {
  static ConfigListing fromRecords(PropertyRecords records) {
    return ConfigListing(std::make_unique<PropertyRecords>(std::move(records)));
  }
};

}  // namespace config_document
