#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config-document/config_document.h"
#include "config-document/config_result.h"
#include "config-document/config_text_sink.h"

namespace config_document {

// The written form of a configuration document: the default section's property lines
// without a header, then "[name]" and the property lines of every other section, each
// section followed by an empty line; a property line is "name=value".
//
// A name or value that the next load would not read back unchanged from that plain form
// is written in a quoted form that the loader reads back exactly:
// - a property name in "double quotes", else `back quotes`, else """triple quotes""",
//   whichever quote it does not hold;
// - a value in """triple quotes""", or, when a line of it before the last holds three
//   double quotes, in `back quotes`;
// - when the file's first line would begin with the bytes of a byte-order mark, the file
//   begins with a UTF-8 byte-order mark, which the next load skips.
// Fails (ConfigError::Kind::unwritable) with unwritableDocument's reason when a name
// or value of the document cannot be written so that it reads back; names and values
// that a load produced always can.
ConfigResult<std::string> formatConfigText(const ConfigDocument& document);

// Writes the written form of document to sink in consecutive pieces: chunks of about
// 64 KiB, and a name or value longer than that as a piece of its own, so that no copy of
// the whole text is made. Fails as formatConfigText does, before anything is written.
[[nodiscard]] ConfigResult<void> writeConfigText(const ConfigDocument& document, ConfigTextSink& sink);

// Why a section name, property name or value cannot be written so that the next load
// reads it back, naming it in quoted form; nullopt when it can be.
std::optional<std::string> unwritableSectionName(std::string_view name);
std::optional<std::string> unwritablePropertyName(std::string_view name);
std::optional<std::string> unwritableValue(std::string_view value);

// Why a property cannot be written: its name's reason, else its value's; nullopt when it
// can be.
std::optional<std::string> unwritableProperty(std::string_view name, std::string_view value);

// Why the document cannot be written so that the next load reads it back, naming the
// first section name, property name or value that the checks above refuse; nullopt when
// it can be.
std::optional<std::string> unwritableDocument(const ConfigDocument& document);

}  // namespace config_document
