#pragma once

#include <string>
#include <string_view>

#include "config-document/config_listing.h"
#include "config-document/config_result.h"
#include "config-document/config_text_sink.h"

namespace config_document {

// The update of one run: the property of the section gets the value, as ConfigDocument's
// section(), ConfigSection's property() and ConfigProperty's setValue() give it.
struct ConfigUpdate {
  std::string_view section;   // empty for the default section
  std::string_view property;  // not empty
  std::string_view value;
};

// Reads the configuration file at path with the rules and messages of
// loadConfigDocument, applies update, and writes the written form of the updated
// document (writeConfigText) to sink while the file is read, one section at a time:
// memory does not grow with the file, but with the sections the update changes or lists
// and those opened by more than one header (whose blocks merge at the first), and the
// lines of the file are not kept (a plain value on a line longer than the read buffer is
// copied from the file, not held, where its section is written as it comes). Gives the
// listing, or a failure after which what sink holds is of no use: the load's, or, once
// the file has been read, a refusal (ConfigError::Kind::unwritable) of an update whose
// section name, property name or value the written form cannot carry
// (unwritableSectionName and the others), among them an empty property name.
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
