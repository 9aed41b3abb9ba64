#pragma once

#include <memory>
#include <string>

#include "config-document/config_document.h"
#include "config-document/config_result.h"
#include "config_line_source.h"
#include "file_descriptor.h"

namespace config_document {

// Reads a document from lines whose blocks the document can keep
// (LineLifetime::keptBlocks), after a byte-order mark at their start: what
// loadConfigDocument does once the file is open.
ConfigResult<std::unique_ptr<ConfigDocument>> readConfigDocument(ConfigLineSource& lines);

// Opens the configuration file at path for reading as loadConfigDocument does: without
// waiting on a FIFO, and refusing anything but a regular file or a folder (whose read
// then fails), with the messages "open PATH: reason" and "open PATH: not a regular file".
ConfigResult<void> openConfigFile(const std::string& path, support::FileDescriptor& file);

}  // namespace config_document
