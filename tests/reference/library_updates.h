#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "reference_model.h"

// The update of one property the two ways that the library offers, as outcomes to hold
// against the reference model and against each other. Only the library's public
// interface is used.

namespace reference {

// The outcome of the pass, from its result and what it wrote.
inline UpdateOutcome outcomeOf(const config_document::ConfigResult<config_document::ConfigListing>& result,
                               const config_document::ConfigStringSink& sink) {
  if (!result.ok()) {
    const bool refused = result.error().kind() == config_document::ConfigError::Kind::unwritable;
    return {(refused ? "refused: " : "failure: ") + result.error().message(), {}};
  }
  UpdateOutcome outcome{sink.text(), {}};
  for (const auto& [name, value] : result.value()) outcome.listing.emplace_back(name, value);
  return outcome;
}

// The pass that writes the updated file while it reads it (what a run does).
inline UpdateOutcome throughThePass(std::string_view file, const config_document::ConfigUpdate& update) {
  config_document::ConfigStringSink sink;
  return outcomeOf(updateConfigText(file, update, sink), sink);
}

// The whole document as loaded: set through section(), property() and setValue(), and
// written. An empty property name, which no section holds, gives "no property".
inline UpdateOutcome updateOfTheDocument(
    const config_document::ConfigResult<std::unique_ptr<config_document::ConfigDocument>>& loaded,
    const config_document::ConfigUpdate& update) {
  if (!loaded.ok()) return {"failure: " + loaded.error().message(), {}};
  config_document::ConfigDocument& document = *loaded.value();
  config_document::ConfigSection& section = document.section(update.section);
  config_document::ConfigResult<config_document::ConfigProperty&> property = section.property(update.property);
  if (!property) return {"no property", {}};
  property->setValue(std::string(update.value));
  const config_document::ConfigResult<std::string> text = config_document::formatConfigText(document);
  if (!text.ok()) return {"refused: " + text.error().message(), {}};
  UpdateOutcome outcome{text.value(), {}};
  for (const config_document::ConfigProperty& own : section.properties()) {
    outcome.listing.emplace_back(own.name(), own.value());
  }
  return outcome;
}

// The whole document: loaded from file, then updateOfTheDocument.
inline UpdateOutcome throughTheDocument(std::string_view file, const config_document::ConfigUpdate& update) {
  return updateOfTheDocument(config_document::loadConfigDocumentText(file), update);
}

// For test messages: the text and listing in quoted form.
inline void PrintTo(const UpdateOutcome& outcome, std::ostream* out) {
  *out << quoted(outcome.text) << " listing";
  for (const auto& [name, value] : outcome.listing) *out << " " << quoted(name) << "=" << quoted(value);
}

// The reference model's update.
inline UpdateOutcome throughTheModel(std::string_view file, const config_document::ConfigUpdate& update) {
  return reference::update(file, update.section, update.property, update.value);
}

}  // namespace reference
