#include "repeated_sections.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "config-document/config_document.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "config_syntax.h"
#include "line_meaning.h"
#include "name_hash_set.h"
#include "named_entries.h"

namespace config_document {

namespace {

// Whether a byte may belong to white space before a line's first other byte: ASCII white
// space, or any byte of a longer UTF-8 sequence (some are white space, and so are the
// bytes of a byte-order mark, which the first line may begin with).
bool mayBeWhiteSpace(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x80 || isAsciiWhiteSpace(value);
}

// A line that may be a header is held up to this long, or one piece of the input if
// longer. Past it, only where its last "]" stands is noted, and the name before it read
// from the file at the end: a line held whole could take more than the memory, and need
// not be a header at all.
constexpr std::size_t longestHeldLine = std::size_t{64} * 1024;

// The lines that may be section headers, and the names among theirs that repeat. Every
// header is such a line, with the name the reader gives it, so a name that repeats among
// headers repeats here; the converse need not hold (a quoted value's line may begin with
// "[" too), which costs the exact reading and nothing else.
class HeaderCandidates {
 public:
  // Takes the next bytes of the input, which begin at offset in the file.
  void feed(std::string_view bytes, std::size_t offset) {
    std::size_t position = 0;
    if (inLine_) {
      const void* lineFeed = std::memchr(bytes.data(), '\n', bytes.size());
      if (lineFeed == nullptr) {
        goOnWithLine(bytes, offset);
        return;
      }
      position = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes.data()) + 1;
      goOnWithLine(bytes.substr(0, position), offset);
      endLine();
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
        lineStart_ = offset + open;
        inLine_ = true;
        return;
      }
      position = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes.data()) + 1;
      takeLine(bytes.substr(open, position - open));
      atLineStart_ = true;
    }
    atLineStart_ = beginsLine(bytes, position, bytes.size());
  }

  // The end of the input: a last line without a line end, and the names of long lines,
  // read from the file that lines reads.
  ConfigResult<void> finish(const ConfigLineSource& lines) {
    if (inLine_) endLine();
    for (const NameInFile& name : longNames_) {
      std::string text(name.size, '\0');
      if (ConfigResult<void> done = lines.readAt(name.offset, text.data(), name.size); !done) return done;
      takeName(text);
    }
    return {};
  }

  std::vector<std::string> namesThatMayRepeat() const {
    std::vector<std::string> names;
    for (const auto& entry : mayRepeat_) names.push_back(entry.name);
    return names;
  }

 private:
  struct NameInFile {
    std::size_t offset;
    std::size_t size;
  };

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

  // More of the line that goes on from the input before, from offset in the file on.
  void goOnWithLine(std::string_view bytes, std::size_t offset) {
    if (!longLine_ && line_.size() + bytes.size() <= longestHeldLine) {
      line_.append(bytes);
      return;
    }
    if (!longLine_) {
      longLine_ = true;
      const std::size_t close = line_.rfind(sectionHeaderEnd);
      lastClose_ = close == std::string::npos ? std::string::npos : lineStart_ + close;
      line_ = std::string();
    }
    if (const std::size_t close = bytes.rfind(sectionHeaderEnd); close != std::string_view::npos) {
      lastClose_ = offset + close;
    }
  }

  void endLine() {
    if (!longLine_) {
      takeLine(line_);
    } else if (lastClose_ != std::string::npos) {
      longNames_.push_back({lineStart_ + 1, lastClose_ - lineStart_ - 1});
    }
    inLine_ = false;
    longLine_ = false;
  }

  // A line from its "[" to its line end, which may be a header.
  void takeLine(std::string_view line) {
    const LineMeaning meaning = lineMeaning(TextLine(line));
    if (meaning.kind == LineMeaning::Kind::header) {
      takeName(line.substr(meaning.nameBegin, meaning.nameEnd - meaning.nameBegin));
    }
  }

  void takeName(std::string_view name) {
    if (name.empty()) return;  // no header, and no load
    if (name == ConfigDocument::defaultSectionName || !seen_.insert(nameHash(name))) mayRepeat(name);
  }

  // Out of line: most files have no name that may repeat.
  [[gnu::cold]] [[gnu::noinline]] void mayRepeat(std::string_view name) { mayRepeat_.add(name); }

  bool atLineStart_ = true;  // the bytes after the last line feed so far may be white space
  bool inLine_ = false;      // line_ holds the start of a line that may be a header
  bool longLine_ = false;    // the line is longer than longestHeldLine: line_ is given up
  std::string line_;
  std::size_t lineStart_ = 0;                  // the position of the line's "[" in the file
  std::size_t lastClose_ = std::string::npos;  // and of its last "]" so far, for a long line
  std::vector<NameInFile> longNames_;
  NameHashSet seen_;              // the hashes of the names so far
  NamedEntries<bool> mayRepeat_;  // the values unused
};

}  // namespace

std::unique_ptr<HeldSection> RepeatedSections::take(std::string_view name) {
  Blocks* found = sections_.find(name);
  return found == nullptr || found->count < 2 ? nullptr : std::move(found->section);
}

ConfigResult<RepeatedSections> RepeatedSections::find(ConfigLineSource& lines) {
  HeaderCandidates candidates;
  ConfigResult<void> read =
      lines.visitBytes([&](std::string_view bytes, std::size_t offset) { candidates.feed(bytes, offset); });
  if (!read) return read.error();
  if (ConfigResult<void> done = candidates.finish(lines); !done) return done.error();
  const std::vector<std::string> names = candidates.namesThatMayRepeat();
  if (names.empty()) return RepeatedSections();
  const std::size_t start = lines.offset();
  ConfigResult<RepeatedSections> found = readBlocks(lines, names);
  if (ConfigResult<void> done = lines.seek(start); !done) return done.error();
  return found;
}

ConfigResult<RepeatedSections> RepeatedSections::readBlocks(ConfigLineSource& lines,
                                                            const std::vector<std::string>& namesThatMayRepeat) {
  RepeatedSections repeated;
  NamedEntries<Blocks>& watched = repeated.sections_;
  for (const std::string& name : namesThatMayRepeat) watched.add(name);
  // The default section's first block begins the file.
  Blocks* current = watched.find(ConfigDocument::defaultSectionName);
  if (current != nullptr) {
    current->section = std::make_unique<HeldSection>(ConfigDocument::defaultSectionName, SectionKind::defaultSection,
                                                     std::nullopt, Header::toWrite);
    current->count = 1;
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
    current = watched.find(item.name);
    if (current == nullptr) continue;
    if (current->section) {
      // "-" names are numbered from 1 again in each block, and so repeat those before.
      current->section->expectRepeatedNumberedNames();
    } else {
      current->section = std::make_unique<HeldSection>(item.name, SectionKind::named, std::nullopt, Header::toWrite);
    }
    ++current->count;
  }
  // A section of one block is written as it comes: its properties are let go.
  for (auto& entry : watched) {
    if (entry.value.count < 2) {
      entry.value.section.reset();
    } else {
      ++repeated.repeatedCount_;
    }
  }
  return repeated;
}

}  // namespace config_document
