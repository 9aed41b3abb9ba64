#pragma once

#include <memory>

#include "config-document/config_document.h"
#include "config-document/config_result.h"
#include "config_line_source.h"

namespace config_document {

// Reads a document from lines whose blocks the document can keep
// (LineLifetime::keptBlocks), after a byte-order mark at their start: what
// loadConfigDocument does once the file is open.
ConfigResult<std::unique_ptr<ConfigDocument>> readConfigDocument(ConfigLineSource& lines);

}  // namespace config_document
