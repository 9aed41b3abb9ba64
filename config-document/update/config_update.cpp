/*
 * Applies one property update to a config document given as a path, an open descriptor or text,
 * and sends the result to a sink. The path form opens the file and goes on through the descriptor
 * form; that and the text form wrap their input in a ConfigLineSource and end in
 * updateConfigLines.
 */
#include "config-document/config_update.h"

#include "config-document/written_form.h"
#include "config_line_source.h"
#include "file_descriptor.h"
#include "read_config_document.h"
#include "update_pass.h"

namespace config_document {

using support::FileDescriptor;

namespace {

// An update whose section name, property name or value the written form cannot carry is
// refused, once the file has been read: a failure to read it comes first.
ConfigResult<ConfigListing> refusingUnwritable(ConfigResult<ConfigListing> done, const ConfigUpdate& update) {
  if (!done) return done;
  std::optional<std::string> reason = unwritableSectionName(update.section);
  // The property is checked only when the section name passes, so one reason is reported, the
  // section's first.
  if (!reason) reason = unwritableProperty(update.property, update.value);
  if (reason) return ConfigError(*std::move(reason), ConfigError::Kind::unwritable, ConfigError::Step::set);
  return done;
}

}  // namespace

ConfigResult<ConfigListing> updateConfigLines(ConfigLineSource& lines, const ConfigUpdate& update,
                                              ConfigTextSink& sink) {
  // The pass runs before the refusal is decided, so the sink may already hold text when an error
  // comes back: its content counts only once the result is good.
  return refusingUnwritable(runUpdatePass(lines, update, sink), update);
}

ConfigResult<ConfigListing> updateConfigFile(const std::string& path, const ConfigUpdate& update,
                                             ConfigTextSink& sink) {
  FileDescriptor file;
  if (ConfigResult<void> done = openConfigFile(path, file); !done) return done.error();
  return updateConfigFile(file.get(), path, update, sink);
}

ConfigResult<ConfigListing> updateConfigFile(int descriptor, const std::string& path, const ConfigUpdate& update,
                                             ConfigTextSink& sink) {
  ConfigLineSource lines(descriptor, path, LineLifetime::untilNextRead);
  return updateConfigLines(lines, update, sink);
}

ConfigResult<ConfigListing> updateConfigText(std::string_view text, const ConfigUpdate& update, ConfigTextSink& sink) {
  ConfigLineSource lines(text);
  return updateConfigLines(lines, update, sink);
}

}  // namespace config_document
