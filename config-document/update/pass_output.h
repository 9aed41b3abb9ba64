#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chunked_text.h"
#include "config-document/config_result.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "held_section.h"

namespace config_document {

// Where the update pass writes: to the sink in chunks, or, while it is not known which
// section takes the value, after the sections that wait for it. The first waiting section
// and everything written after it stay in memory, in order, until the pass writes them.
class PassOutput {
 public:
  static constexpr std::size_t chunkSize = std::size_t{128} * 1024;

  // A section that waits to be written, and the text written after it.
  struct Waiting {
    std::unique_ptr<HeldSection> section;
    std::string textAfter;
  };

  PassOutput(const ConfigLineSource& lines, std::function<void(std::string_view)> flush)
      : lines_(lines), output_(chunkSize, std::move(flush)) {}

  void append(std::string_view text) {
    if (waiting_.empty()) {
      output_.append(text);
    } else {
      waiting_.back().textAfter.append(text);
    }
  }

  // The pieces one after the other, in one step where they go to the sink.
  template <typename... Pieces>
  void append(std::string_view first, Pieces... rest) {
    if (waiting_.empty()) {
      output_.append(first, rest...);
    } else {
      waiting_.back().textAfter.append(first);
      (waiting_.back().textAfter.append(std::string_view(rest)), ...);
    }
  }

  // Copies a value's bytes from the file, piece by piece, where nothing waits; a failure
  // to read them is kept for takeCopyResult().
  void append(const ConfigItem::BytesInFile& value) {
    assert(waiting_.empty());
    for (std::size_t done = 0; done < value.size && copied_;) {
      const std::size_t piece = std::min(value.size - done, chunkSize);
      copied_ = lines_.readAt(value.offset + done, output_.reserve(piece), piece);
      if (copied_) output_.commit(piece);
      done += piece;
    }
  }

  // The read of the values copied from the file since the last call.
  ConfigResult<void> takeCopyResult() { return std::exchange(copied_, {}); }

  // Room for size bytes where nothing waits, then how many of them were written.
  char* reserve(std::size_t size) {
    assert(waiting_.empty());
    return output_.reserve(size);
  }
  void commit(std::size_t size) { output_.commit(size); }

  // The size of what was written for the sink, waiting sections and what follows them
  // aside.
  std::size_t sinkSize() const { return output_.size(); }

  // The size of what was written for the sink, or after the last waiting section.
  std::size_t written() const { return waiting_.empty() ? output_.size() : waiting_.back().textAfter.size(); }

  // Drops what was written after its first size bytes (as written() counts), which must
  // all be in memory: after the last waiting section, or kept (keepFrom).
  void truncate(std::size_t size) {
    if (waiting_.empty()) {
      output_.truncate(size);
    } else {
      waiting_.back().textAfter.resize(size);
    }
  }

  // What goes to the sink is kept in memory from a position on, until release().
  void keepFrom(std::size_t position) { output_.keepFrom(position); }
  void release() { output_.release(); }

  bool nothingWaits() const { return waiting_.empty(); }
  void wait(std::unique_ptr<HeldSection> section) { waiting_.push_back({std::move(section), {}}); }

  // The waiting sections and their texts after them, in order; writing them goes to the
  // sink again.
  std::vector<Waiting> takeWaiting() { return std::exchange(waiting_, {}); }

  void finish() { output_.finish(); }

 private:
  const ConfigLineSource& lines_;
  support::ChunkedText output_;
  std::vector<Waiting> waiting_;
  ConfigResult<void> copied_;
};

}  // namespace config_document
