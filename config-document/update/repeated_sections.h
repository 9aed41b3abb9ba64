#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_result.h"
#include "held_section.h"
#include "named_entries.h"

namespace config_document {

class ConfigLineSource;

// The sections that a file opens by more than one header, each with the properties of
// all its blocks, merged as the document merges them: a section keeps its first place
// and takes the properties of its later blocks there, so the update must have them
// before it writes that place. Headers that name the default section ("DEFAULT") open
// later blocks of the default section, whose first block begins the file.
class RepeatedSections {
 public:
  // Finds them in the file that lines reads, standing just after a skipped byte-order
  // mark, where it is left: first the lines that might be headers (any line whose first
  // byte after white space is "["), a quick search that shows most files to have no
  // repeated name; where one might repeat, the file is read with the syntax's rules,
  // which also gives its first load failure.
  static ConfigResult<RepeatedSections> find(ConfigLineSource& lines);

  // Whether the section called name is one of them, taken or not.
  bool contains(std::string_view name) {
    if (repeatedCount_ == 0) return false;
    const Blocks* found = sections_.find(name);
    return found != nullptr && found->count > 1;
  }

  // The section called name, held with the properties of all its blocks, when it is one
  // of them and has not been taken; else nullptr.
  std::unique_ptr<HeldSection> take(std::string_view name);

 private:
  // A section whose name the quick search gave, and how many blocks of it the file has.
  struct Blocks {
    std::unique_ptr<HeldSection> section;  // made at the first block
    std::size_t count = 0;
  };

  // Reads the sections whose names the quick search gave.
  static ConfigResult<RepeatedSections> readBlocks(ConfigLineSource& lines,
                                                   const std::vector<std::string>& namesThatMayRepeat);

  NamedEntries<Blocks> sections_;  // those of one block are not repeated
  std::size_t repeatedCount_ = 0;  // sections of more than one block
};

}  // namespace config_document
