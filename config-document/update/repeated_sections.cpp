#include "repeated_sections.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "config-document/config_document.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "config_syntax.h"
#include "name_hash_set.h"

namespace config_document {

namespace {

// Whether a byte may belong to white space before a line's first other byte: ASCII white
// space, or any byte of a longer UTF-8 sequence (some are white space, and so are the
// bytes of a byte-order mark, which the first line may begin with).
bool mayBeWhiteSpace(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x80 || value == ' ' || (value >= '\t' && value <= '\r');
}

// The lines that may be section headers, and the names among theirs that repeat. Every
// header is such a line, with the name the reader gives it, so a name that repeats among
// headers repeats here; the converse need not hold (a quoted value's line may begin with
// "[" too), which costs the exact reading and nothing else.
class HeaderCandidates {
 public:
  // Takes the next bytes of the input.
  void feed(std::string_view bytes) {
    std::size_t position = 0;
    if (inLine_) {
      const void* lineFeed = std::memchr(bytes.data(), '\n', bytes.size());
      if (lineFeed == nullptr) {
        line_.append(bytes);
        return;
      }
      position = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes.data()) + 1;
      line_.append(bytes.substr(0, position));
      takeLine(line_);
      inLine_ = false;
      atLineStart_ = true;
    }
    for (;;) {
      const void* found = std::memchr(bytes.data() + position, sectionHeaderStart, bytes.size() - position);
      if (found == nullptr) break;
      const auto open = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
      if (!beginsLine(bytes, position, open)) {
        position = open + 1;
        atLineStart_ = false;
        continue;
      }
      const void* lineFeed = std::memchr(bytes.data() + open, '\n', bytes.size() - open);
      if (lineFeed == nullptr) {
        line_.assign(bytes.substr(open));
        inLine_ = true;
        return;
      }
      position = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes.data()) + 1;
      takeLine(bytes.substr(open, position - open));
      atLineStart_ = true;
    }
    atLineStart_ = beginsLine(bytes, position, bytes.size());
  }

  // The end of the input: a last line without a line end.
  void finish() {
    if (inLine_) takeLine(line_);
    inLine_ = false;
  }

  std::vector<std::string> namesThatMayRepeat() const { return {mayRepeat_.begin(), mayRepeat_.end()}; }

 private:
  // Whether the bytes before end, back to the last line feed, may all be white space;
  // from is where the bytes not yet looked at begin, at a line start when atLineStart_.
  bool beginsLine(std::string_view bytes, std::size_t from, std::size_t end) const {
    for (std::size_t index = end; index > from; --index) {
      const char byte = bytes[index - 1];
      if (byte == '\n') return true;
      if (!mayBeWhiteSpace(byte)) return false;
    }
    return atLineStart_;
  }

  // A line from its "[" to its line end, which may be a header.
  void takeLine(std::string_view line) {
    const std::optional<std::string_view> name = sectionHeaderName(line);
    if (!name || name->empty()) return;  // no header, and no load
    if (*name == ConfigDocument::defaultSectionName || !seen_.insert(nameHash(*name))) {
      mayRepeat_.emplace(*name);
    }
  }

  bool atLineStart_ = true;  // the bytes after the last line feed so far may be white space
  bool inLine_ = false;      // line_ holds the start of a line that may be a header
  std::string line_;
  NameHashSet seen_;  // the hashes of the names so far
  std::unordered_set<std::string> mayRepeat_;
};

}  // namespace

std::unique_ptr<HeldSection> RepeatedSections::take(std::string_view name) {
  if (sections_.empty()) return nullptr;
  const auto found = sections_.find(std::string(name));
  return found == sections_.end() ? nullptr : std::move(found->second);
}

ConfigResult<RepeatedSections> RepeatedSections::find(ConfigLineSource& lines) {
  HeaderCandidates candidates;
  ConfigResult<void> read = lines.visitBytes([&](std::string_view bytes) { candidates.feed(bytes); });
  if (!read) return read.error();
  candidates.finish();
  const std::vector<std::string> names = candidates.namesThatMayRepeat();
  if (names.empty()) return RepeatedSections();
  const std::size_t start = lines.offset();
  ConfigResult<RepeatedSections> found = readBlocks(lines, names);
  if (ConfigResult<void> done = lines.seek(start); !done) return done.error();
  return found;
}

ConfigResult<RepeatedSections> RepeatedSections::readBlocks(ConfigLineSource& lines,
                                                            const std::vector<std::string>& namesThatMayRepeat) {
  struct Watched {
    std::unique_ptr<HeldSection> section;  // made at the first block
    std::size_t blocks = 0;
  };
  std::unordered_map<std::string, Watched> watched;
  for (const std::string& name : namesThatMayRepeat) watched.emplace(name, Watched());
  // The default section's first block begins the file.
  const auto defaultSection = watched.find(std::string(ConfigDocument::defaultSectionName));
  Watched* current = defaultSection == watched.end() ? nullptr : &defaultSection->second;
  if (current != nullptr) {
    current->section = std::make_unique<HeldSection>(ConfigDocument::defaultSectionName, SectionKind::defaultSection,
                                                     std::nullopt, Header::toWrite);
    current->blocks = 1;
  }
  ConfigItemReader reader(lines);
  ConfigItem item;
  for (;;) {
    if (ConfigResult<void> done = reader.next(item); !done) return done.error();
    if (item.kind == ConfigItem::Kind::property) {
      if (current != nullptr) current->section->add(item.name, item.value, item.numbered);
      continue;
    }
    if (item.kind == ConfigItem::Kind::end) break;
    const auto found = watched.find(std::string(item.name));
    current = found == watched.end() ? nullptr : &found->second;
    if (current == nullptr) continue;
    if (current->section) {
      // "-" names are numbered from 1 again in each block, and so repeat those before.
      current->section->expectRepeatedNumberedNames();
    } else {
      current->section = std::make_unique<HeldSection>(item.name, SectionKind::named, std::nullopt, Header::toWrite);
    }
    ++current->blocks;
  }
  RepeatedSections repeated;
  for (auto& [name, each] : watched) {
    if (each.blocks > 1) {
      repeated.sections_.emplace(name, std::move(each.section));
    }
  }
  return repeated;
}

}  // namespace config_document
