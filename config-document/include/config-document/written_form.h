#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_document.h"
#include "config-document/config_result.h"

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
// Fails (ConfigLoadError::Kind::unwritable) with unwritableDocument's reason when a name
// or value of the document cannot be written so that it reads back; names and values
// that a load produced always can.
ConfigResult<std::string> formatConfigText(const ConfigDocument& document);

// The written form of one document, planned once: how each name and value is quoted,
// and the length of the whole text, which the rewrite reserves on disk before it writes.
// The document must not change while the form is used.
class ConfigWrittenForm {
 public:
  // Plans the written form of document, or fails as formatConfigText does.
  static ConfigResult<ConfigWrittenForm> plan(const ConfigDocument& document);

  // The length in bytes of the text.
  std::size_t size() const { return size_; }

  // Gives the text to flush in consecutive pieces, in order: chunks of about chunkSize
  // bytes, and a name or value longer than that as a piece of its own. No copy of the
  // whole text is made.
  void write(std::size_t chunkSize, const std::function<void(std::string_view)>& flush) const;

 private:
  explicit ConfigWrittenForm(const ConfigDocument& document);

  const ConfigDocument& document_;
  std::vector<std::uint8_t> quotings_;  // per property, in the order written: name, value << 4
  bool byteOrderMark_;
  std::size_t size_ = 0;
};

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
