// The update pass: what the whole document gives for an update (the reference, which the
// property test and the round-trip fuzzer hold it to on every input they meet), while
// the file is read once from front to back. Sections that the update neither changes nor
// lists are written as they come; those it may change or list wait in memory until it is
// known which of them takes the value. A section opened by more than one header is read
// whole before the pass (RepeatedSections) and held at its first place; its blocks' own
// lines are passed over. A block written as it comes keeps its text in memory until it is
// known that no name of it repeats, which would send the block back to be held.

#include "update_pass.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "block_names.h"
#include "config-document/config_document.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "config_listing_access.h"
#include "config_syntax.h"
#include "config_text_writer.h"
#include "held_section.h"
#include "pass_output.h"
#include "repeated_sections.h"
#include "section_lookup.h"
#include "taker_search.h"
#include "written_lines.h"

namespace config_document {

namespace {

// The most text of a block written as it comes that stays in memory while a name of the
// block may still repeat; a longer block has its remaining names read ahead first.
constexpr std::size_t keptBlockLimit = std::size_t{1} << 20U;

// Whether a section is written with the update applied (it waited until it was known
// which section takes the value) or as it was read.
enum class Updating { no, yes };

// How the pass takes the lines of a block.
enum class BlockMode {
  written,     // written as they come
  held,        // held, as the sections that the update may change or list are
  merged,      // the first block of a section opened again, held with all its blocks already
  passedOver,  // a later block of such a section, which writes nothing
};

class UpdatePass {
 public:
  UpdatePass(ConfigLineSource& lines, const ConfigUpdate& update, ConfigTextSink& sink)
      : lines_(lines),
        reader_(lines),
        update_(update),
        order_(update.section),
        taker_(order_.lastRank(), update.property.empty()),
        writer_(lines, [&sink](std::string_view text) { sink.write(text); }) {}

  ConfigResult<ConfigListing> run() {
    if (ConfigResult<void> done = lines_.skipByteOrderMark(); !done) return done.error();
    ConfigResult<RepeatedSections> repeated = RepeatedSections::find(lines_);
    if (!repeated) return repeated.error();
    repeated_ = std::move(repeated.value());
    startBlock(ConfigDocument::defaultSectionName, SectionKind::defaultSection,
               order_.rankOf(ConfigDocument::defaultSectionName));
    ConfigItem item;
    for (;;) {
      // Where a value is written as it is read, a long one is copied from the file.
      ConfigItemReader::Values values = ConfigItemReader::Values::read;
      if (mode_ == BlockMode::written && output().nothingWaits()) {
        writePlainLines();
        values = ConfigItemReader::Values::longInFile;
      }
      const ConfigItemReader::Mark mark = reader_.mark();
      if (ConfigResult<void> done = reader_.next(item, values); !done) return done.error();
      if (item.kind == ConfigItem::Kind::property) {
        if (ConfigResult<void> done = addProperty(item, mark); !done) return done.error();
        continue;
      }
      endBlock();
      if (item.kind == ConfigItem::Kind::end) break;
      startBlock(item.name, SectionKind::named, order_.rankOf(item.name));
    }
    resolve(TakerSearch::Input::ended);
    if (!taker_.met(0)) appendMissingTarget();
    output().finish();
    return std::move(listing_);
  }

 private:
  PassOutput& output() { return writer_.output(); }
  const PassOutput& output() const { return writer_.output(); }

  void startBlock(std::string_view name, SectionKind kind, Rank rank) {
    const bool isDefault = kind == SectionKind::defaultSection;
    blockIsDefault_ = isDefault;
    blockStart_ = lines_.offset();
    blockNames_.clear();
    blockVerified_ = false;
    mode_ = BlockMode::written;
    if (repeated_.contains(name)) {
      // All of the section's blocks were read together: at its first place it is held with
      // them, and its blocks' own lines add nothing there or later.
      held_ = repeated_.take(name);
      if (held_) held_->rank = rank;
      mode_ = held_ ? BlockMode::merged : BlockMode::passedOver;
      return;
    }
    if (rank) {
      held_ = std::make_unique<HeldSection>(name, kind, rank, Header::toWrite);
      mode_ = BlockMode::held;
      return;
    }
    held_.reset();
    if (!isDefault) writer_.sectionHeader(name);
    blockName_ = name;
    blockOutputStart_ = output().written();
    keptUpTo_ = SIZE_MAX;
    if (output().nothingWaits()) {
      output().keepFrom(blockOutputStart_);
      keptUpTo_ = blockOutputStart_ + keptBlockLimit - ConfigTextWriter<PassOutput>::mostAroundAProperty;
    }
  }

  ConfigResult<void> addProperty(ConfigItem& item, const ConfigItemReader::Mark& mark) {
    if (mode_ == BlockMode::held) {
      held_->add(item.name, item.value, item.numbered);
      return {};
    }
    if (mode_ != BlockMode::written) return {};
    if (!blockVerified_) {
      ConfigResult<bool> repeats = blockRepeatsAName(item, mark);
      if (!repeats) return repeats.error();
      if (repeats.value()) return holdBlock();
    }
    return writeProperty(item);
  }

  // Whether the block written as it comes repeats a name, and is to be held instead:
  // item's name repeats one before it, or, where the block is longer than is kept, a name
  // of the rest of the block does. Those names are read first; the line is then read
  // again, but for a value left in the file, whose item stays good.
  ConfigResult<bool> blockRepeatsAName(ConfigItem& item, const ConfigItemReader::Mark& mark) {
    if (blockNames_.repeats(item)) return true;
    if (!pastKeptText(item.name, valueSize(item), keptUpTo_)) return false;
    const ConfigItemReader::Mark afterItem = reader_.mark();
    if (item.valueInFile) {
      keptName_ = item.name;
      keptStandIn_ = item.value;
    }
    ConfigResult<bool> repeats = restOfBlockRepeatsAName();
    if (!repeats || repeats.value()) return repeats;
    blockVerified_ = true;
    output().release();
    if (item.valueInFile) {
      if (ConfigResult<void> done = reader_.seek(afterItem); !done) return done.error();
      item.name = keptName_;
      item.value = keptStandIn_;
    } else {
      if (ConfigResult<void> done = reader_.seek(mark); !done) return done.error();
      if (ConfigResult<void> done = reader_.next(item); !done) return done.error();
    }
    return false;
  }

  // Writes the property line of item.
  ConfigResult<void> writeProperty(ConfigItem& item) {
    // What the reader knows of the line spares most of the written form's checks.
    assert(!item.plainName || nameQuoting(item.name) == Quoting::plain);
    assert(!item.plainValue || valueQuoting(item.value) == Quoting::plain);
    const Quoting name = item.plainName ? Quoting::plain : nameQuoting(item.name);
    const Quoting value = item.plainValue ? Quoting::plain : valueQuoting(item.value);
    if (item.valueInFile) {
      writer_.property(blockIsDefault_, item.name, item.inFile, name, value);
      return output().takeCopyResult();
    }
    if (name != Quoting::plain || value != Quoting::plain) {
      writer_.property(blockIsDefault_, item.name, item.value, name, value);
    } else if (item.scanned && output().nothingWaits()) {
      writer_.scannedPlainProperty(blockIsDefault_, item.name, item.value);
    } else {
      writer_.plainProperty(blockIsDefault_, item.name, item.value);
    }
    return {};
  }

  static std::size_t valueSize(const ConfigItem& item) {
    return item.valueInFile ? item.inFile.size : item.value.size();
  }

  // The lines of a block written as it comes that the line scanner reads, straight into
  // the output, as long as addProperty would write each of them as it stands: no item is
  // made for them. The first line that needs more is left for the reader and addProperty.
  void writePlainLines() {
    // The loop is built for each scanner, which it then calls directly.
    switch (lines_.scanner()) {
      case LineScanner::avx2: writePlainLinesWith<LineScanner::avx2>(); return;
      case LineScanner::sse2: writePlainLinesWith<LineScanner::sse2>(); return;
      case LineScanner::portable: writePlainLinesWith<LineScanner::portable>(); return;
      case LineScanner::none: return;
    }
  }

  template <LineScanner scanner>
  void writePlainLinesWith() {
    // None of these changes in the loop; as locals they are not read again after every
    // byte written.
    const bool verified = blockVerified_;
    const bool isDefault = blockIsDefault_;
    const std::size_t keptUpTo = keptUpTo_;
    for (;;) {
      const char* line = nullptr;
      const PlainLine plain = lines_.peekPlainLineWith<scanner>(line);
      // A header ends the block: the reader gives it to run().
      if (plain.kind == PlainLine::Kind::notPlain || plain.kind == PlainLine::Kind::header) return;
      if (plain.kind == PlainLine::Kind::property) {
        // A scanned name never begins with "#": it repeats one of the block when its hash
        // does. A name found in the block already is found again by addProperty.
        const std::string_view name(line + plain.nameBegin, plain.nameEnd - plain.nameBegin);
        const std::string_view value(line + plain.valueBegin, plain.valueEnd - plain.valueBegin);
        if (!plain.valueAsItStands) return;
        if (!verified && (pastKeptText(name, value.size(), keptUpTo) || blockNames_.repeatsUnnumbered(name))) return;
        writer_.scannedPlainProperty(isDefault, name, value);
      }
      lines_.skipPlainLine(plain);
    }
  }

  // Whether a name of the rest of the block repeats one before it.
  ConfigResult<bool> restOfBlockRepeatsAName() {
    ConfigItem item;
    for (;;) {
      if (ConfigResult<void> done = reader_.next(item, ConfigItemReader::Values::namesOnly); !done) {
        return done.error();
      }
      if (item.kind != ConfigItem::Kind::property) return false;
      if (blockNames_.repeats(item)) return true;
    }
  }

  // Reads the block again, held: the first place of a repeated name takes its last value.
  ConfigResult<void> holdBlock() {
    output().truncate(blockOutputStart_);
    output().release();
    if (blockIsDefault_) writer_.restartDefaultSection();
    held_ =
        std::make_unique<HeldSection>(blockName_, blockIsDefault_ ? SectionKind::defaultSection : SectionKind::named,
                                      std::nullopt, blockIsDefault_ ? Header::toWrite : Header::written);
    mode_ = BlockMode::held;
    return reader_.seekAfterHeader(blockStart_);
  }

  // Whether a property line of this name and value would take the block's text past
  // what is kept of it (keptUpTo, the block's keptUpTo_).
  bool pastKeptText(std::string_view name, std::size_t valueSize, std::size_t keptUpTo) const {
    return output().sinkSize() + name.size() + valueSize > keptUpTo;
  }

  void endBlock() {
    if (mode_ == BlockMode::passedOver) return;
    if (!held_) {
      writer_.sectionEnd();
      output().release();
      return;
    }
    std::unique_ptr<HeldSection> section = std::move(held_);
    if (!section->rank) {
      writeSection(*section, Updating::no);
      return;
    }
    taker_.meet(*section->rank, section->find(update_.property).has_value());
    output().wait(std::move(section));
    resolve(TakerSearch::Input::goesOn);
  }

  // Writes the waiting sections once the section that takes the value is known.
  void resolve(TakerSearch::Input input) {
    if (!taker_.decide(input) || output().nothingWaits()) return;
    for (PassOutput::Waiting& each : output().takeWaiting()) {
      writeSection(*each.section, Updating::yes);
      output().append(each.textAfter);
    }
  }

  void writeSection(HeldSection& section, Updating updating) {
    if (updating == Updating::yes && section.rank) applyUpdate(section);
    if (!section.isDefault() && section.header == Header::toWrite) writer_.sectionHeader(section.name);
    PropertyRecords::Position position = 0;
    PropertyRecords::Record property;
    while (section.records().read(position, property)) {
      writer_.property(section.isDefault(), property.name, property.value);
    }
    writer_.sectionEnd();
    if (section.rank == 0) listing_ = ConfigListingAccess::fromRecords(section.takeRecords());
  }

  // Sets the value in the section that takes it, as ConfigProperty::setValue does.
  void applyUpdate(HeldSection& section) {
    if (!taker_.taker()) return;
    const PropertyTaker& taker = *taker_.taker();
    if (section.rank != taker.rank) return;
    if (taker.kind == PropertyTaker::Kind::holder) {
      section.replaceValue(*section.find(update_.property), update_.value);
    } else {
      section.add(update_.property, update_.value, false);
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
  TakerSearch taker_;
  ConfigTextWriter<PassOutput> writer_;
  RepeatedSections repeated_;
  ConfigListing listing_;

  // The block being read.
  BlockMode mode_ = BlockMode::written;
  std::unique_ptr<HeldSection> held_;  // when it is held or merged
  std::string blockName_;
  bool blockIsDefault_ = true;
  std::size_t blockStart_ = 0;        // where its lines begin in the file
  std::size_t blockOutputStart_ = 0;  // where its properties begin in the output
  bool blockVerified_ = false;        // no name of it repeats
  // The name and stand-in value of an item read again after the names of the rest of its
  // block, while it is written (the item's views point into them).
  std::string keptName_;
  std::string keptStandIn_;
  std::size_t keptUpTo_ = SIZE_MAX;  // the output's size up to which a line may be kept
  BlockNames blockNames_;
};

}  // namespace

ConfigResult<ConfigListing> runUpdatePass(ConfigLineSource& lines, const ConfigUpdate& update, ConfigTextSink& sink) {
  return UpdatePass(lines, update, sink).run();
}

}  // namespace config_document
