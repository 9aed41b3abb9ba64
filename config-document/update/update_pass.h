#pragma once

#include "config-document/config_update.h"

namespace config_document {

class ConfigLineSource;

// The update of a file while it is read, the lines from lines (standing at the file's
// start), the written form to sink: what loading the whole document, setting the value
// (ConfigDocument's section(), ConfigSection's property(), ConfigProperty's setValue())
// and writing the document give, the same text and the same listing, or the same first
// load failure. Only the sections that the update may change or list, sections opened by
// more than one header and blocks that repeat a name are held in memory. Does not refuse
// what the written form cannot carry.
[[nodiscard]] ConfigResult<ConfigListing> runUpdatePass(ConfigLineSource& lines, const ConfigUpdate& update,
                                                        ConfigTextSink& sink);

// runUpdatePass, then the refusal of what the written form cannot carry, once the lines
// have been read: what updateConfigFile and updateConfigText do with the lines they open.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigLines(ConfigLineSource& lines, const ConfigUpdate& update,
                                                            ConfigTextSink& sink);

}  // namespace config_document
