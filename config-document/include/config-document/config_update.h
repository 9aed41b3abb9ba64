#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config-document/config_result.h"

namespace config_document {

// The update of one run: the property of the section gets the value, as ConfigDocument's
// section(), ConfigSection's property() and ConfigProperty's setValue() give it.
struct ConfigUpdate {
  std::string_view section;   // empty for the default section
  std::string_view property;  // not empty
  std::string_view value;
};

// The outcome of an update: the section's own properties afterwards, in order.
struct ConfigListing {
  std::vector<std::pair<std::string, std::string>> properties;
};

// Where the written form of the updated document goes, in consecutive pieces.
class ConfigTextSink {
 public:
  ConfigTextSink() = default;
  ConfigTextSink(const ConfigTextSink&) = delete;
  ConfigTextSink& operator=(const ConfigTextSink&) = delete;
  ConfigTextSink(ConfigTextSink&&) = delete;
  ConfigTextSink& operator=(ConfigTextSink&&) = delete;
  virtual ~ConfigTextSink() = default;

  // Appends text.
  virtual void write(std::string_view text) = 0;

  // Drops everything written after its first size bytes; what is written next follows
  // them.
  virtual void truncate(std::size_t size) = 0;
};

// A sink that keeps the text in a string.
class ConfigStringSink : public ConfigTextSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  void truncate(std::size_t size) override { text_.resize(size); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads the configuration file at path with the rules and messages of
// loadConfigDocument, applies update, and writes the written form of the updated
// document (ConfigWrittenForm) to sink while the file is read, one section at a time:
// memory does not grow with the file, but with its largest section, and the lines of the
// file are not kept. Gives the listing, or a failure after which what sink holds is of
// no use: the load's, or, once the file has been read, a refusal
// (ConfigLoadError::Kind::unwritable) of an update whose section name, property name or
// value the written form cannot carry (unwritableSectionName and the others), among them
// an empty property name.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigFile(const std::string& path, const ConfigUpdate& update,
                                                           ConfigTextSink& sink);

// The same for the configuration file open for reading at descriptor, a regular file
// read from its start, which stays the caller's (path names it in messages, and is not
// opened): a caller that resolved the file itself reads exactly that file.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigFile(int descriptor, const std::string& path,
                                                           const ConfigUpdate& update, ConfigTextSink& sink);

// The same for text, the content of a configuration file.
[[nodiscard]] ConfigResult<ConfigListing> updateConfigText(std::string_view text, const ConfigUpdate& update,
                                                           ConfigTextSink& sink);

}  // namespace config_document
