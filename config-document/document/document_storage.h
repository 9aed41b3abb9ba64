#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config-document/config_document.h"
#include "name_index.h"
#include "page_memory.h"
#include "stable_vector.h"

namespace config_document {

// What a document keeps: its sections, the text that names and values are views of, the
// properties of every section, and the indexes that find them.
struct DocumentStorage {
  // Keeps text for the life of the document; gives a view of the kept copy.
  std::string_view keepText(std::string text) { return keptTexts.emplace_back(std::move(text)); }

  // Keeps a view, of text that the document keeps, for the life of the document.
  const std::string_view& keepView(std::string_view view) { return keptViews.emplace_back(view); }

  std::deque<ConfigSection> sections;  // in order of creation; they never move
  std::vector<PageMemory> sources;     // blocks of bytes, such as the loaded file
  std::deque<std::string> keptTexts;
  std::deque<std::string_view> keptViews;
  StableVector<ConfigProperty> properties;
  NameIndex sectionIndex;   // section numbers by name
  NameIndex propertyIndex;  // property numbers of large sections, by section number and name
};

// The calls with which the loader fills a document from text that the document keeps
// already, so that nothing is copied.
class DocumentBuilder {
 public:
  static std::string_view keepText(ConfigDocument& document, std::string text) {
    return document.storage_->keepText(std::move(text));
  }

  // Keeps a block of bytes, such as the loaded file, for the life of the document, so
  // that names and values can be views of it.
  static void keepSource(ConfigDocument& document, PageMemory block) {
    document.storage_->sources.push_back(std::move(block));
  }

  static ConfigResult<ConfigSection&> addKeptSection(ConfigDocument& document, std::string_view keptName) {
    return document.addKeptSection(keptName);
  }

  static ConfigResult<ConfigProperty&> addKeptProperty(ConfigSection& section, std::string_view keptName,
                                                       std::string_view keptValue) {
    return section.addKeptProperty(keptName, keptValue);
  }
};

}  // namespace config_document
