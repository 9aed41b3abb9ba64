// The update pass: a fast form of what the document does. The reference is the whole
// document: loadConfigDocument, then section(), property() and setValue(), then the
// written form (updateDocument below does just that, and is the way taken where the pass
// cannot go). The pass gives the same listing and the same text while it reads the file,
// holding only the sections that the update may change or list; the property test and
// the round-trip fuzzer check that the two agree on every input they meet.

#include "config-document/config_update.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include "chunked_text.h"
#include "config-document/config_document.h"
#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "config_listing_access.h"
#include "config_syntax.h"
#include "page_memory.h"
#include "property_records.h"
#include "quick_hash.h"
#include "read_config_document.h"
#include "section_lookup.h"
#include "system_error.h"
#include "update_statistics.h"
#include "written_lines.h"

namespace config_document {

using support::ChunkedText;
using support::FileDescriptor;

namespace {

constexpr std::size_t chunkSize = std::size_t{128} * 1024;

std::uint64_t nameHash(std::string_view name) { return quickHash(name); }

// The slot where the search for a hash begins in a table of mask + 1 slots, a power of
// two: the hash's low bits (a hash is wider than an index on 32-bit machines).
std::size_t firstSlot(std::uint64_t hash, std::size_t mask) { return static_cast<std::size_t>(hash) & mask; }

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
    for (std::size_t index = firstSlot(hash, mask);; index = (index + 1) & mask) {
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

// The hashes of the section names met so far, for the check that no section is opened
// twice. A large file has many sections and the table does not stay in the cache, so a
// name is looked up one header late, once the slot it needs has been fetched while the
// block after its header was read. Eight bytes a slot, 0 for a free one, at most three
// quarters full; never emptied, so unlike NameHashSet it keeps no list of the slots in
// use (which would cost a large file's run a tenth of its time and 2 MiB).
class SeenSectionNames {
 public:
  // Adds the hash of the name of a header; false when the one before repeats a name.
  bool add(std::uint64_t hash) {
    const bool fresh = settle();
    if ((count_ + 2) * 4 > slotCount_ * 3) grow();
    pending_ = hash == 0 ? 1 : hash;
    __builtin_prefetch(&slots()[firstSlot(pending_, slotCount_ - 1)]);
    return fresh;
  }

  // Looks up the last name added; false when it repeats one added before.
  bool settle() {
    if (pending_ == 0) return true;
    const std::uint64_t hash = std::exchange(pending_, 0);
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t index = firstSlot(hash, mask);; index = (index + 1) & mask) {
      if (slots()[index] == hash) return false;
      if (slots()[index] == 0) {
        slots()[index] = hash;
        ++count_;
        return true;
      }
    }
  }

 private:
  std::uint64_t* slots() const { return reinterpret_cast<std::uint64_t*>(memory_.data()); }

  // The table doubles into pages mapped zero and populated at once: a table of a large
  // file's sections would otherwise take a page fault for every few of its slots.
  void grow() {
    const std::size_t oldCount = slotCount_;
    PageMemory old = std::exchange(memory_, PageMemory(std::max<std::size_t>(512, oldCount * 2) * 8, true));
    slotCount_ = std::max<std::size_t>(512, oldCount * 2);
    const auto* oldSlots = reinterpret_cast<const std::uint64_t*>(old.data());
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t slot = 0; slot < oldCount; ++slot) {
      const std::uint64_t hash = oldSlots[slot];
      if (hash == 0) continue;
      std::size_t index = firstSlot(hash, mask);
      while (slots()[index] != 0) index = (index + 1) & mask;
      slots()[index] = hash;
    }
  }

  PageMemory memory_;  // slotCount_ slots, 0 for a free one
  std::size_t slotCount_ = 0;
  std::size_t count_ = 0;
  std::uint64_t pending_ = 0;  // the hash of the last name added, not yet looked up
};

// Whether a block is of the default section, which has no header line, or a named one.
enum class SectionKind { defaultSection, named };

// Whether a held section's "[name]" line is in the output already.
enum class Header { toWrite, written };

// Whether more of the file may still come.
enum class Input { goesOn, ended };

// Whether a section is written with the update applied (it waited until it was known
// which section takes the value) or as it was read.
enum class Updating { no, yes };

// A section's place in the lookup order of the update (0 for the target section, then its
// parents), or nullopt for a section that the update does not look at.
using Rank = std::optional<std::size_t>;

// Which section takes the value, once it is known.
struct Decision {
  enum class Taker {
    holder,  // the nearest section in the lookup order that holds the property, at rank
    target,  // none holds it: the property is appended to the target section
    nobody,  // an empty property name, which no section holds
  };
  Taker taker;
  std::size_t rank = 0;
};

// What the pass gives: the update's outcome (the listing, or the load's failure), or word
// that the file needs the whole document in memory (a section opened by two headers, or a
// header naming the default section).
struct WholeDocumentNeeded {};
using PassOutcome = std::variant<ConfigResult<ConfigListing>, WholeDocumentNeeded>;

// The names of a held section's properties: a table of eight-byte slots, each a tag of
// the name's hash (the high 24 bits) and the position of its record plus one (the low
// 40 bits; 0 for a free slot), at most three quarters full. Names are compared with the
// records themselves, which the caller passes to each call.
class RecordNames {
 public:
  std::optional<PropertyRecords::Position> find(const PropertyRecords& records, std::string_view name,
                                                std::uint64_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = firstSlot(hash, mask);; index = (index + 1) & mask) {
      const std::uint64_t slot = slots_[index];
      if (slot == 0) return std::nullopt;
      if ((slot >> positionBits) == tagOf(hash) && records.nameAt(positionOf(slot)) == name) {
        return positionOf(slot);
      }
    }
  }

  // Precondition: no name of the table is the record's.
  void insert(const PropertyRecords& records, PropertyRecords::Position position, std::uint64_t hash) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow(records);
    place((tagOf(hash) << positionBits) | (position + 1), hash);
    ++count_;
  }

 private:
  static constexpr unsigned positionBits = 40;
  static std::uint64_t tagOf(std::uint64_t hash) { return hash >> positionBits; }
  static PropertyRecords::Position positionOf(std::uint64_t slot) {
    return (slot & ((std::uint64_t{1} << positionBits) - 1)) - 1;
  }

  void place(std::uint64_t slot, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t index = firstSlot(hash, mask);
    while (slots_[index] != 0) index = (index + 1) & mask;
    slots_[index] = slot;
  }

  void grow(const PropertyRecords& records) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    for (const std::uint64_t slot : old) {
      if (slot != 0) place(slot, nameHash(records.nameAt(positionOf(slot))));
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

// A section block held in memory with its properties: the sections that the update may
// change or list, and a block that repeats a name. A repeated name keeps its first place
// and takes the last value, as ConfigSection::addProperty does in the document. Numbered
// names ("#1", "#2" ... for "-" properties) go into the name table only once a name
// beginning with "#" is added or looked for, since no other name can repeat them.
class HeldSection {
 public:
  HeldSection(std::string_view sectionName, SectionKind sectionKind, Rank sectionRank, Header sectionHeader)
      : name(sectionName), kind(sectionKind), rank(sectionRank), header(sectionHeader) {}
  HeldSection(const HeldSection&) = delete;
  HeldSection& operator=(const HeldSection&) = delete;

  bool isDefault() const { return kind == SectionKind::defaultSection; }

  void add(std::string_view propertyName, std::string_view value, bool numbered) {
    if (numbered && !numberedNamesIndexed_) {
      records_.append(propertyName, value, true);
      return;
    }
    const std::uint64_t hash = nameHash(propertyName);
    if (std::optional<PropertyRecords::Position> existing = find(propertyName, hash)) {
      records_.setValue(*existing, value);
      return;
    }
    names_.insert(records_, records_.append(propertyName, value, numbered), hash);
  }

  std::optional<PropertyRecords::Position> find(std::string_view propertyName) {
    return find(propertyName, nameHash(propertyName));
  }

  void setValue(PropertyRecords::Position position, std::string_view value) { records_.setValue(position, value); }

  const PropertyRecords& records() const { return records_; }

  // The records, for a section that is done with: the section is left empty.
  PropertyRecords takeRecords() {
    names_ = RecordNames();
    numberedNamesIndexed_ = false;
    return std::exchange(records_, PropertyRecords());
  }

  std::string name;
  SectionKind kind;
  Rank rank;
  Header header;

 private:
  std::optional<PropertyRecords::Position> find(std::string_view propertyName, std::uint64_t hash) {
    if (!numberedNamesIndexed_ && propertyName.starts_with(numberedNameStart)) indexNumberedNames();
    return names_.find(records_, propertyName, hash);
  }

  void indexNumberedNames() {
    numberedNamesIndexed_ = true;
    PropertyRecords::Position position = 0;
    PropertyRecords::Record record;
    while (records_.read(position, record)) {
      if (record.numbered) names_.insert(records_, record.position, nameHash(record.name));
    }
  }

  PropertyRecords records_;
  RecordNames names_;
  bool numberedNamesIndexed_ = false;
};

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
        output_(
            chunkSize, [&sink](std::string_view text) { sink.write(text); },
            [&sink](std::size_t size) { sink.truncate(size); }),
        states_(order_.lastRank() + 1) {}

  // What is written goes to the sink, or after the last waiting section.
  void append(std::string_view text) {
    if (waiting_.empty()) {
      output_.append(text);
    } else {
      waiting_.back().textAfter.append(text);
    }
  }

  PassOutcome run() {
    if (ConfigFailure failure = lines_.skipByteOrderMark()) return ConfigResult<ConfigListing>(*std::move(failure));
    startBlock(ConfigDocument::defaultSectionName, SectionKind::defaultSection,
               order_.rankOf(ConfigDocument::defaultSectionName));
    ConfigItem item;
    for (;;) {
      if (ConfigFailure failure = reader_.next(item)) return ConfigResult<ConfigListing>(*std::move(failure));
      if (item.kind == ConfigItem::Kind::property) {
        if (ConfigFailure failure = addProperty(item)) return ConfigResult<ConfigListing>(*std::move(failure));
        continue;
      }
      endBlock();
      if (item.kind == ConfigItem::Kind::end) {
        if (!seenSections_.settle()) return WholeDocumentNeeded{};
        break;
      }
      // A section opened again is merged at its first place, which is written already.
      if (item.name == ConfigDocument::defaultSectionName || !seenSections_.add(nameHash(item.name))) {
        return WholeDocumentNeeded{};
      }
      // A section that the update looks at is checked at once, before it is held.
      const Rank rank = order_.rankOf(item.name);
      if (rank && !seenSections_.settle()) return WholeDocumentNeeded{};
      startBlock(item.name, SectionKind::named, rank);
    }
    resolve(Input::ended);
    if (!states_[0].seen) appendMissingTarget();
    output_.finish();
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

  std::size_t written() const { return waiting_.empty() ? output_.size() : waiting_.back().textAfter.size(); }
  void truncate(std::size_t size) {
    if (waiting_.empty()) {
      output_.truncate(size);
    } else {
      waiting_.back().textAfter.resize(size);
    }
  }

  void startBlock(std::string_view name, SectionKind kind, Rank rank) {
    const bool isDefault = kind == SectionKind::defaultSection;
    blockIsDefault_ = isDefault;
    blockStart_ = lines_.offset();
    blockNames_.clear();
    numberedInBlock_ = 0;
    hashNamesInBlock_ = false;
    if (rank) {
      held_ = std::make_unique<HeldSection>(name, kind, rank, Header::toWrite);
      return;
    }
    held_.reset();
    if (!isDefault) appendSectionHeader(*this, name);
    blockName_ = name;
    blockOutputStart_ = written();
  }

  ConfigFailure addProperty(const ConfigItem& item) {
    if (held_) {
      held_->add(item.name, item.value, item.numbered);
      return std::nullopt;
    }
    if (repeatsName(item)) {
      // Read the block again, held: its first place of the name takes the last value.
      truncate(blockOutputStart_);
      if (blockIsDefault_) wroteDefaultProperty_ = false;
      held_ =
          std::make_unique<HeldSection>(blockName_, blockIsDefault_ ? SectionKind::defaultSection : SectionKind::named,
                                        std::nullopt, blockIsDefault_ ? Header::toWrite : Header::written);
      return reader_.seekAfterHeader(blockStart_);
    }
    startPropertyLine(blockIsDefault_, item.name);
    // What the reader knows of the line spares most of the written form's checks.
    assert(!item.plainName || nameQuoting(item.name) == Quoting::plain);
    assert(!item.plainValue || valueQuoting(item.value) == Quoting::plain);
    const Quoting name = item.plainName ? Quoting::plain : nameQuoting(item.name);
    const Quoting value = item.plainValue ? Quoting::plain : valueQuoting(item.value);
    if (name == Quoting::plain && value == Quoting::plain && waiting_.empty()) {
      appendPlainLine(item);
    } else {
      appendPropertyLine(*this, item.name, item.value, name, value);
    }
    return std::nullopt;
  }

  // Writes "name=value" and a line end. A name and value from a line that the scanner read
  // are copied in blocks of a fixed size (reading and writing past their ends, which the
  // line source's buffer and the room asked for allow), without a call for each.
  void appendPlainLine(const ConfigItem& item) {
    if (!item.scanned) {
      output_.append(item.name, "=", item.value, "\n");
      return;
    }
    char* const start = output_.reserve(2 * lineScannerReach + 2);
    char* out = start;
    copyScannerReach(out, item.name.data());
    out += item.name.size();
    *out++ = '=';
    copyScannerReach(out, item.value.data());
    out += item.value.size();
    *out++ = '\n';
    output_.commit(static_cast<std::size_t>(out - start));
  }

  // Whether the block has had a property of this name before; "-" properties are
  // numbered "#1", "#2" ..., which only a quoted name beginning with "#" can repeat.
  bool repeatsName(const ConfigItem& item) {
    if (item.numbered) {
      ++numberedInBlock_;
      return hashNamesInBlock_ && blockNames_.contains(nameHash(item.name));
    }
    if (item.name.front() == numberedNameStart) {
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
    if (!section->rank) {
      writeSection(*section, Updating::no);
      return;
    }
    RankState& state = states_[*section->rank];
    state.seen = true;
    state.holds = section->find(update_.property).has_value();
    waiting_.push_back({std::move(section), {}});
    resolve(Input::goesOn);
  }

  // Writes the waiting sections once the section that takes the value is known.
  void resolve(Input input) {
    if (!decision_) decision_ = decide(input);
    if (!decision_ || waiting_.empty()) return;
    std::vector<Waiting> waiting = std::move(waiting_);
    waiting_.clear();
    for (Waiting& each : waiting) {
      writeSection(*each.section, Updating::yes);
      output_.append(each.textAfter);
    }
  }

  // The section that takes the value, or nullopt while a nearer one may still come.
  std::optional<Decision> decide(Input input) {
    if (update_.property.empty()) return Decision{Decision::Taker::nobody};
    for (; nextRank_ < states_.size(); ++nextRank_) {
      const RankState& state = states_[nextRank_];
      if (!state.seen && input == Input::goesOn) return std::nullopt;
      if (state.seen && state.holds) return Decision{Decision::Taker::holder, nextRank_};
    }
    return Decision{Decision::Taker::target};
  }

  // Before a property line: the byte-order mark that the file's first property needs
  // where its name begins with the bytes of one.
  void startPropertyLine(bool inDefaultSection, std::string_view name) {
    if (inDefaultSection && !wroteDefaultProperty_ && needsByteOrderMarkBefore(name)) append(utf8ByteOrderMark);
    wroteDefaultProperty_ = wroteDefaultProperty_ || inDefaultSection;
  }

  void writeSection(HeldSection& section, Updating updating) {
    if (updating == Updating::yes && section.rank) applyUpdate(section);
    if (!section.isDefault() && section.header == Header::toWrite) appendSectionHeader(*this, section.name);
    PropertyRecords::Position position = 0;
    PropertyRecords::Record property;
    while (section.records().read(position, property)) {
      startPropertyLine(section.isDefault(), property.name);
      appendPropertyLine(*this, property.name, property.value);
    }
    append("\n");
    if (section.rank == 0) listing_ = ConfigListingAccess::fromRecords(section.takeRecords());
  }

  // Sets the value in the section that takes it, as ConfigProperty::setValue does.
  void applyUpdate(HeldSection& section) {
    switch (decision_->taker) {
      case Decision::Taker::holder:
        if (section.rank == decision_->rank) section.setValue(*section.find(update_.property), update_.value);
        break;
      case Decision::Taker::target:
        if (section.rank == 0) section.add(update_.property, update_.value, false);
        break;
      case Decision::Taker::nobody: break;
    }
  }

  // A target section that the file does not have comes last, empty unless it takes the
  // property.
  void appendMissingTarget() {
    HeldSection target(order_.target(), SectionKind::named, 0, Header::toWrite);
    writeSection(target, Updating::yes);
  }

  ConfigLineSource& lines_;
  ConfigItemReader reader_;
  const ConfigUpdate& update_;
  SectionLookup order_;
  ChunkedText output_;

  std::vector<RankState> states_;
  std::size_t nextRank_ = 0;
  std::optional<Decision> decision_;
  std::vector<Waiting> waiting_;
  SeenSectionNames seenSections_;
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
  PropertyRecords listed;
  for (const ConfigProperty& property : document.section(update.section).properties()) {
    listed.append(property.name(), property.value());
  }
  ConfigListing listing = ConfigListingAccess::fromRecords(std::move(listed));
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
  if (!reason) reason = unwritableProperty(update.property, update.value);
  if (reason) return ConfigLoadError(*std::move(reason), ConfigLoadError::Kind::unwritable);
  return done;
}

// The pass over the lines that makeLines gives, or the update on the whole document that
// loadDocument reads where the pass cannot do it; the pass's buffer is gone by then.
template <typename MakeLines, typename LoadDocument>
ConfigResult<ConfigListing> runUpdate(const ConfigUpdate& update, ConfigTextSink& sink, MakeLines makeLines,
                                      LoadDocument loadDocument) {
  PassOutcome outcome = [&] {
    ConfigLineSource lines = makeLines();
    return UpdatePass(lines, update, sink).run();
  }();
  if (auto* done = std::get_if<ConfigResult<ConfigListing>>(&outcome)) {
    return refusingUnwritable(std::move(*done), update);
  }
  return refusingUnwritable(updateDocument(loadDocument(), update, sink), update);
}

}  // namespace

std::size_t wholeDocumentUpdates() { return wholeDocumentCount; }

ConfigResult<ConfigListing> updateConfigFile(const std::string& path, const ConfigUpdate& update,
                                             ConfigTextSink& sink) {
  FileDescriptor file;
  if (ConfigFailure failure = openConfigFile(path, file)) return *std::move(failure);
  return updateConfigFile(file.get(), path, update, sink);
}

ConfigResult<ConfigListing> updateConfigFile(int descriptor, const std::string& path, const ConfigUpdate& update,
                                             ConfigTextSink& sink) {
  return runUpdate(
      update, sink, [&] { return ConfigLineSource(descriptor, path, LineLifetime::untilNextRead); },
      [&]() -> ConfigResult<std::unique_ptr<ConfigDocument>> {
        ConfigLineSource wholeFile(descriptor, path);
        return readConfigDocument(wholeFile);
      });
}

ConfigResult<ConfigListing> updateConfigText(std::string_view text, const ConfigUpdate& update, ConfigTextSink& sink) {
  return runUpdate(
      update, sink, [&] { return ConfigLineSource(text); }, [&] { return loadConfigDocumentText(text); });
}

}  // namespace config_document
