#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config-document/config_document.h"
#include "config-document/config_result.h"

namespace config_document {

// Reads the configuration file at path into a new document, one line at a time. The
// syntax:
// - blank lines and comment lines ("#" or ";" first) are skipped;
// - "[name]" opens the section named by everything between "[" and the last "]";
// - any other line is a property: a plain, "quoted", `quoted` or """quoted""" name, "="
//   or ":", and a value; the name "-" is numbered "#1", "#2" ..., counted from the start
//   of the file and again from each header;
// - a value is plain (trimmed, an inline comment cut, one pair of quotes removed),
//   quoted with """ or ` over one or more lines, or continued by a final backslash.
// Gives the complete document or the first failure, never a partly read document:
// "open PATH: reason", "open PATH: not a regular file" (a FIFO, a device or a socket,
// which is never read), "BOM: read PATH: reason", "read PATH: reason",
// "unclosed section: LINE", "empty section name", "key-value delimiter not found: LINE",
// "empty key name: LINE", "missing closing key quote: LINE",
// "error creating new key: empty key name" and "missing closing key quote from %q to %q".
// Messages that quote a line keep its line end. The file is closed before it returns.
[[nodiscard]] ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocument(const std::string& path);

// The same for the configuration file open for reading at descriptor, which stays the
// caller's: path names it in messages and is not opened, so none of the "open" messages
// come from here. The file is read from its start whatever the descriptor's position,
// which is left as it is (as updateConfigFile does), so that a caller that resolved the
// file itself reads exactly that file, all of it; a descriptor that cannot be read at a
// position, such as a pipe's, fails with "read PATH: reason".
[[nodiscard]] ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocument(int descriptor, const std::string& path);

// Reads text, the content of a configuration file, into a new document with the same
// rules and messages as loadConfigDocument (none of the "open", "BOM" or "read" ones).
[[nodiscard]] ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocumentText(std::string_view text);

}  // namespace config_document
