#include "config-document/config_update.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include "config-document/config_document.h"
#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "read_config_document.h"
#include "system_error.h"
#include "update_statistics.h"
#include "written_lines.h"

namespace config_document {

namespace {

constexpr std::size_t chunkSize = std::size_t{128} * 1024;

std::uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The written form on its way to the sink, gathered into chunks of a fixed size; a piece
// larger than that goes as it stands, so a long value is copied once, from where it lies.
// It knows how much it has written, and can go back.
class ChunkedSink {
 public:
  explicit ChunkedSink(ConfigTextSink& sink) : sink_(sink) {}

  void append(std::string_view piece) {
    if (piece.size() <= chunkSize - used_) {
      put(piece);
      return;
    }
    flush();
    if (piece.size() >= chunkSize) {
      sink_.write(piece);
      flushed_ += piece.size();
    } else {
      put(piece);
    }
  }

  // Appends the plain property line "name=value\n".
  void appendPlainLine(std::string_view name, std::string_view value) {
    const std::size_t size = name.size() + value.size() + 2;
    if (size > chunkSize - used_) {
      append(name);
      append("=");
      append(value);
      append("\n");
      return;
    }
    put(name);
    buffer_[used_++] = '=';
    put(value);
    buffer_[used_++] = '\n';
  }

  std::size_t size() const { return flushed_ + used_; }

  void truncate(std::size_t size) {
    if (size >= flushed_) {
      used_ = size - flushed_;
      return;
    }
    used_ = 0;
    sink_.truncate(size);
    flushed_ = size;
  }

  void flush() {
    if (used_ == 0) return;
    sink_.write(std::string_view(buffer_.get(), used_));
    flushed_ += used_;
    used_ = 0;
  }

 private:
  // Precondition: piece fits after what is gathered.
  void put(std::string_view piece) {
    if (piece.empty()) return;                                                  // which may have no bytes to point at
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(chunkSize);  // touched as it fills
    std::memcpy(buffer_.get() + used_, piece.data(), piece.size());
    used_ += piece.size();
  }

  ConfigTextSink& sink_;
  std::unique_ptr<char[]> buffer_;  // chunkSize bytes, made at the first use
  std::size_t used_ = 0;
  std::size_t flushed_ = 0;
};

// A set of 64-bit hashes of names, eight bytes a slot at most three quarters full, which
// clear() empties in time proportional to what it holds. Two names with the same hash
// count as one: a caller that takes a hash for its name must only lose time by it, never
// a name.
class NameHashSet {
 public:
  // Adds hash; false when it is in the set already.
  bool insert(std::uint64_t hash) {
    hash = hash == 0 ? 1 : hash;  // 0 marks a free slot
    if ((used_.size() + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t slot = slotOf(hash);
    if (slots_[slot] == hash) return false;
    slots_[slot] = hash;
    used_.push_back(static_cast<std::uint32_t>(slot));
    return true;
  }

  bool contains(std::uint64_t hash) const {
    hash = hash == 0 ? 1 : hash;
    return !slots_.empty() && slots_[slotOf(hash)] == hash;
  }

  void clear() {
    for (const std::uint32_t slot : used_) slots_[slot] = 0;
    used_.clear();
  }

 private:
  // The slot of hash, or the free slot where it would go.
  std::size_t slotOf(std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
      if (slots_[index] == 0 || slots_[index] == hash) return index;
    }
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    for (std::uint32_t& slot : used_) {
      const std::uint64_t hash = old[slot];
      slot = static_cast<std::uint32_t>(slotOf(hash));
      slots_[slot] = hash;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::vector<std::uint32_t> used_;  // the slots taken, for clear() and grow()
};

// A section block held in memory with its properties, a repeated name keeping its first
// place and taking the last value: the sections that the update may change or list, and
// a block that repeats a name.
struct HeldSection {
  HeldSection(std::string_view sectionName, bool isDefaultSection, int sectionRank, bool withHeaderWritten)
      : name(sectionName), isDefault(isDefaultSection), rank(sectionRank), headerWritten(withHeaderWritten) {}

  void add(std::string_view propertyName, std::string_view value) {
    if (std::pair<std::string, std::string>* existing = find(propertyName)) {
      existing->second.assign(value);
      return;
    }
    std::pair<std::string, std::string>& added = properties.emplace_back(propertyName, value);
    positions.emplace(added.first, properties.size() - 1);
  }

  std::pair<std::string, std::string>* find(std::string_view propertyName) {
    const auto found = positions.find(propertyName);
    return found == positions.end() ? nullptr : &properties[found->second];
  }

  std::string name;
  bool isDefault;
  int rank;                                                    // in the lookup order of the update; -1 for none
  bool headerWritten;                                          // the "[name]" line is in the output already
  std::deque<std::pair<std::string, std::string>> properties;  // never move: positions holds views of the names
  std::unordered_map<std::string_view, std::size_t> positions;
};

// The sections that the update looks at, nearest first: the target section (rank 0), then
// its parents, the prefixes of its name that end before a ".", longest first.
class LookupOrder {
 public:
  explicit LookupOrder(std::string_view section)
      : target_(section.empty() ? ConfigDocument::defaultSectionName : section), dotsFrom_(target_.size() + 1, 0) {
    for (std::size_t position = target_.size(); position-- > 0;) {
      dotsFrom_[position] = dotsFrom_[position + 1] + (target_[position] == '.' ? 1U : 0U);
    }
  }

  std::string_view target() const { return target_; }
  int lastRank() const { return static_cast<int>(dotsFrom_[0]); }

  // The rank of the section of that name, or -1 when the update does not look at it. The
  // empty prefix stands for the default section. Takes time linear in the name alone.
  int rankOf(std::string_view name) const {
    if (name == target_) return 0;
    if (name.size() < target_.size() && target_[name.size()] == '.' && target_.starts_with(name)) {
      return static_cast<int>(dotsFrom_[name.size()]);
    }
    return -1;
  }

  int rankOfDefault() const {
    const int rank = rankOf(ConfigDocument::defaultSectionName);
    return rank >= 0 ? rank : rankOf("");
  }

 private:
  std::string_view target_;
  std::vector<std::uint32_t> dotsFrom_;  // the number of "." from each position on
};

// Whether name is "#k", with k the number of a "-" property from 1 to count.
bool isNumberedName(std::string_view name, long long count) {
  if (name.size() < 2 || name.size() > 19 || name[0] != '#' || name[1] == '0') return false;
  long long number = 0;
  for (const char digit : name.substr(1)) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  return number <= count;
}

// The pass: reads items, writes the sections that the update neither changes nor lists
// as they come, holds the others until it is known which of them takes the value, and
// gives up for the whole document where sections must be merged.
class UpdatePass {
 public:
  UpdatePass(ConfigLineSource& lines, const ConfigUpdate& update, ConfigTextSink& sink)
      : lines_(lines),
        reader_(lines),
        update_(update),
        order_(update.section),
        output_(sink),
        states_(static_cast<std::size_t>(order_.lastRank()) + 1) {}

  // What is written goes to the sink, or after the last waiting section.
  void append(std::string_view text) {
    if (waiting_.empty()) {
      output_.append(text);
    } else {
      waiting_.back().textAfter.append(text);
    }
  }

  // The listing, the load's failure, or nullopt when the whole document is needed.
  std::optional<ConfigResult<ConfigListing>> run() {
    if (ConfigFailure failure = lines_.skipByteOrderMark()) return ConfigResult<ConfigListing>(*std::move(failure));
    startBlock(ConfigDocument::defaultSectionName, true);
    for (;;) {
      ConfigResult<ConfigItem> read = reader_.next();
      if (!read.ok()) return ConfigResult<ConfigListing>(read.error());
      const ConfigItem& item = read.value();
      if (item.kind == ConfigItem::Kind::property) {
        if (ConfigFailure failure = addProperty(item)) return ConfigResult<ConfigListing>(*std::move(failure));
        continue;
      }
      endBlock();
      if (item.kind == ConfigItem::Kind::end) break;
      // A section opened again is merged at its first place, which is written already.
      if (item.name == ConfigDocument::defaultSectionName || !seenSections_.insert(nameHash(item.name))) {
        return std::nullopt;
      }
      startBlock(item.name, false);
    }
    resolve(true);
    if (!states_[0].seen) appendMissingTarget();
    output_.flush();
    return ConfigResult<ConfigListing>(std::move(listing_));
  }

 private:
  struct RankState {
    bool seen = false;
    bool holds = false;  // the section holds the property
  };

  // Where the section that takes the value is not known yet: the text after the first
  // held section waits in memory, in order.
  struct Waiting {
    std::unique_ptr<HeldSection> section;
    std::string textAfter;
  };

  static constexpr int appendToTarget = -2;
  static constexpr int noUpdate = -3;  // an empty property name, which no section holds

  std::size_t written() const { return waiting_.empty() ? output_.size() : waiting_.back().textAfter.size(); }
  void truncate(std::size_t size) {
    if (waiting_.empty()) {
      output_.truncate(size);
    } else {
      waiting_.back().textAfter.resize(size);
    }
  }

  void startBlock(std::string_view name, bool isDefault) {
    const int rank = isDefault ? order_.rankOfDefault() : order_.rankOf(name);
    blockIsDefault_ = isDefault;
    blockStart_ = lines_.offset();
    blockNames_.clear();
    numberedInBlock_ = 0;
    hashNamesInBlock_ = false;
    if (rank >= 0) {
      held_ = std::make_unique<HeldSection>(name, isDefault, rank, false);
      return;
    }
    held_.reset();
    if (!isDefault) appendSectionHeader(*this, name);
    blockName_ = name;
    blockOutputStart_ = written();
  }

  ConfigFailure addProperty(const ConfigItem& item) {
    if (held_) {
      held_->add(item.name, item.value);
      return std::nullopt;
    }
    if (repeatsName(item)) {
      // Read the block again, held: its first place of the name takes the last value.
      truncate(blockOutputStart_);
      if (blockIsDefault_) wroteDefaultProperty_ = false;
      held_ = std::make_unique<HeldSection>(blockName_, blockIsDefault_, -1, !blockIsDefault_);
      return reader_.seekAfterHeader(blockStart_);
    }
    if (blockIsDefault_ && !wroteDefaultProperty_ && needsByteOrderMarkBefore(item.name)) append(utf8ByteOrderMark);
    wroteDefaultProperty_ = wroteDefaultProperty_ || blockIsDefault_;
    // What the reader knows of the line spares most of the written form's checks.
    const Quoting name = item.plainName ? Quoting::plain : nameQuoting(item.name);
    const Quoting value = item.plainValue && !item.value.ends_with('\\') &&
                                  !(item.value.starts_with('"') && item.value.starts_with(tripleQuote))
                              ? Quoting::plain
                              : valueQuoting(item.value);
    if (name == Quoting::plain && value == Quoting::plain && waiting_.empty()) {
      output_.appendPlainLine(item.name, item.value);
    } else {
      appendPropertyLine(*this, item.name, item.value, name, value);
    }
    return std::nullopt;
  }

  // Whether the block has had a property of this name before; "-" properties are
  // numbered "#1", "#2" ..., which only a quoted name beginning with "#" can repeat.
  bool repeatsName(const ConfigItem& item) {
    if (item.numbered) {
      ++numberedInBlock_;
      return hashNamesInBlock_ && blockNames_.contains(nameHash(item.name));
    }
    if (item.name.front() == '#') {
      hashNamesInBlock_ = true;
      if (isNumberedName(item.name, numberedInBlock_)) return true;
    }
    return !blockNames_.insert(nameHash(item.name));
  }

  void endBlock() {
    if (!held_) {
      append("\n");
      return;
    }
    std::unique_ptr<HeldSection> section = std::move(held_);
    if (section->rank < 0) {
      writeSection(*section, false);
      return;
    }
    RankState& state = states_[static_cast<std::size_t>(section->rank)];
    state.seen = true;
    state.holds = section->find(update_.property) != nullptr;
    waiting_.push_back({std::move(section), {}});
    resolve(false);
  }

  // Writes the waiting sections once the section that takes the value is known.
  void resolve(bool atEnd) {
    if (!decision_) decision_ = decide(atEnd);
    if (!decision_ || waiting_.empty()) return;
    std::vector<Waiting> waiting = std::move(waiting_);
    waiting_.clear();
    for (Waiting& each : waiting) {
      writeSection(*each.section, true);
      output_.append(each.textAfter);
    }
  }

  // The rank of the nearest section that holds the property, appendToTarget when none
  // does, or nullopt while a nearer section may still come.
  std::optional<int> decide(bool atEnd) {
    if (update_.property.empty()) return noUpdate;
    for (; nextRank_ < states_.size(); ++nextRank_) {
      const RankState& state = states_[nextRank_];
      if (!state.seen && !atEnd) return std::nullopt;
      if (state.seen && state.holds) return static_cast<int>(nextRank_);
    }
    return appendToTarget;
  }

  void writeSection(HeldSection& section, bool updated) {
    if (updated && section.rank == *decision_) section.find(update_.property)->second.assign(update_.value);
    if (updated && section.rank == 0 && *decision_ == appendToTarget) section.add(update_.property, update_.value);
    if (!section.isDefault && !section.headerWritten) appendSectionHeader(*this, section.name);
    for (const auto& [name, value] : section.properties) {
      if (section.isDefault && !wroteDefaultProperty_ && needsByteOrderMarkBefore(name)) append(utf8ByteOrderMark);
      wroteDefaultProperty_ = wroteDefaultProperty_ || section.isDefault;
      appendPropertyLine(*this, name, value);
    }
    append("\n");
    if (section.rank == 0) listing_.properties.assign(section.properties.begin(), section.properties.end());
  }

  // A target section that the file does not have comes last, empty unless it takes the
  // property.
  void appendMissingTarget() {
    HeldSection target(order_.target(), false, 0, false);
    writeSection(target, true);
  }

  ConfigLineSource& lines_;
  ConfigItemReader reader_;
  const ConfigUpdate& update_;
  LookupOrder order_;
  ChunkedSink output_;

  std::vector<RankState> states_;
  std::size_t nextRank_ = 0;
  std::optional<int> decision_;
  std::vector<Waiting> waiting_;
  NameHashSet seenSections_;
  ConfigListing listing_;
  bool wroteDefaultProperty_ = false;

  // The block being read.
  std::unique_ptr<HeldSection> held_;  // when it is held
  std::string blockName_;
  bool blockIsDefault_ = true;
  std::size_t blockStart_ = 0;        // where its lines begin in the file
  std::size_t blockOutputStart_ = 0;  // where its properties begin in the output
  NameHashSet blockNames_;
  long long numberedInBlock_ = 0;
  bool hashNamesInBlock_ = false;
};

std::atomic<std::size_t> wholeDocumentCount{0};

// The update on the whole document: what the pass gives where sections must be merged.
ConfigResult<ConfigListing> updateDocument(ConfigResult<std::unique_ptr<ConfigDocument>> loaded,
                                           const ConfigUpdate& update, ConfigTextSink& sink) {
  if (!loaded.ok()) return loaded.error();
  ConfigDocument& document = *loaded.value();
  if (ConfigProperty* property = document.section(update.section).property(update.property)) {
    property->setValue(std::string(update.value));
  }
  ++wholeDocumentCount;
  ConfigListing listing;
  for (const ConfigProperty& property : document.section(update.section).properties()) {
    listing.properties.emplace_back(property.name(), property.value());
  }
  sink.truncate(0);
  ConfigResult<ConfigWrittenForm> form = ConfigWrittenForm::plan(document);
  if (!form) return form.error();
  form.value().write(chunkSize, [&](std::string_view chunk) { sink.write(chunk); });
  return listing;
}

// An update whose section name, property name or value the written form cannot carry is
// refused, once the file has been read: a failure to read it comes first.
ConfigResult<ConfigListing> refusingUnwritable(ConfigResult<ConfigListing> done, const ConfigUpdate& update) {
  if (!done) return done;
  std::optional<std::string> reason = unwritableSectionName(update.section);
  if (!reason) reason = unwritablePropertyName(update.property);
  if (!reason) reason = unwritableValue(update.value);
  if (reason) return ConfigLoadError(*std::move(reason), ConfigLoadError::Kind::unwritable);
  return done;
}

// The pass over lines, or the update on the whole document where the pass cannot do it.
template <typename LoadDocument>
ConfigResult<ConfigListing> update(ConfigLineSource& lines, const ConfigUpdate& update, ConfigTextSink& sink,
                                   LoadDocument loadDocument) {
  if (std::optional<ConfigResult<ConfigListing>> done = UpdatePass(lines, update, sink).run()) {
    return refusingUnwritable(*std::move(done), update);
  }
  return refusingUnwritable(updateDocument(loadDocument(), update, sink), update);
}

}  // namespace

std::size_t wholeDocumentUpdates() { return wholeDocumentCount; }

ConfigResult<ConfigListing> updateConfigFile(const std::string& path, const ConfigUpdate& update,
                                             ConfigTextSink& sink) {
  ClosingDescriptor file;
  if (ConfigFailure failure = openConfigFile(path, file)) return *std::move(failure);
  return updateConfigFile(file.descriptor, path, update, sink);
}

ConfigResult<ConfigListing> updateConfigFile(int descriptor, const std::string& path, const ConfigUpdate& update,
                                             ConfigTextSink& sink) {
  ConfigLineSource lines(descriptor, path, LineLifetime::untilNextRead);
  return config_document::update(lines, update, sink, [&]() -> ConfigResult<std::unique_ptr<ConfigDocument>> {
    if (::lseek(descriptor, 0, SEEK_SET) < 0) return ConfigLoadError(systemErrorMessage("read", path, errno));
    ConfigLineSource wholeFile(descriptor, path);
    return readConfigDocument(wholeFile);
  });
}

ConfigResult<ConfigListing> updateConfigText(std::string_view text, const ConfigUpdate& update, ConfigTextSink& sink) {
  ConfigLineSource lines(text);
  return config_document::update(lines, update, sink, [&] { return loadConfigDocumentText(text); });
}

}  // namespace config_document
