/*
 * Cuts a file or a copied text into lines without copying each one: readLine searches the unread
 * bytes, from begin_ to end_ in the current block, for a line feed and returns a view into that
 * block. When it finds none, it calls fill for more and searches again until the input is
 * exhausted. Full blocks stay in blocks_, because lines already returned point into them.
 */
#include "config_line_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "config-document/system_error.h"
#include "config_syntax.h"

namespace config_document {

namespace {
constexpr std::size_t smallestBlock = std::size_t{64} * 1024;
}

ConfigLineSource::ConfigLineSource(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {
  // One byte more than the file's size, so that the end of file is met without a move.
  struct stat status {};
  const bool sized = ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
  // A regular file of 100,000 bytes gets 100,001; an empty one, or a pipe, gets 65,536.
  capacity_ = std::max(smallestBlock, sized ? static_cast<std::size_t>(status.st_size) + 1 : 0);
  block_ = blocks_.emplace_back(capacity_, true).data();
}

// With fileExhausted_ set from the start, fill is not called, so the absent descriptor is never
// read.
ConfigLineSource::ConfigLineSource(std::string_view text)
    : capacity_(std::max(smallestBlock, text.size() + 1)), end_(text.size()), fileExhausted_(true) {
  block_ = blocks_.emplace_back(capacity_, true).data();
  if (!text.empty()) std::memcpy(block_, text.data(), text.size());
}

ConfigFailure ConfigLineSource::fill() {
  if (end_ == capacity_) {
    // The unread bytes start a line that goes on: carry them into a block with room.
    const std::size_t unread = end_ - begin_;
    // Doubling leaves room even when one line fills the block: 100,000 unread bytes get 200,000.
    const std::size_t capacity = std::max(smallestBlock, unread * 2);
    PageMemory block(capacity, true);
    std::memcpy(block.data(), block_ + begin_, unread);
    block_ = blocks_.emplace_back(std::move(block)).data();
    capacity_ = capacity;
    begin_ = 0;
    end_ = unread;
  }
  for (;;) {
    const ssize_t count = ::read(descriptor_, block_ + end_, capacity_ - end_);
    if (count > 0) {
      end_ += static_cast<std::size_t>(count);
      return std::nullopt;
    }
    // Zero means end of file only because the step above ensures there is room to read into.
    if (count == 0) {
      fileExhausted_ = true;
      return std::nullopt;
    }
    if (errno != EINTR) return ConfigLoadError(systemErrorMessage("read", path_, errno));
  }
}

ConfigFailure ConfigLineSource::skipByteOrderMark() {
  constexpr std::size_t longestMark = 3;
  // One read may deliver fewer than three bytes, and a shorter file ends the loop through
  // fileExhausted_.
  while (end_ - begin_ < longestMark && !fileExhausted_) {
    if (ConfigFailure failure = fill()) return ConfigLoadError("BOM: " + failure->message());
  }
  begin_ += byteOrderMarkLength(std::string_view(block_ + begin_, end_ - begin_));
  return std::nullopt;
}

ConfigResult<std::string_view> ConfigLineSource::readLine() {
  if (atEnd_) return std::string_view();
  // Counted from begin_, so it still holds after fill moves the unread bytes to another block.
  std::size_t searched = 0;  // unread bytes already known to hold no line feed
  for (;;) {
    const char* from = block_ + begin_ + searched;
    if (const void* lineFeed = std::memchr(from, '\n', end_ - begin_ - searched)) {
      const std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - block_) + 1;
      const std::string_view line(block_ + begin_, lineEnd - begin_);
      begin_ = lineEnd;
      return line;
    }
    if (fileExhausted_) {
      const std::string_view rest(block_ + begin_, end_ - begin_);
      begin_ = end_;
      atEnd_ = true;
      return rest;
    }
    searched = end_ - begin_;
    if (ConfigFailure failure = fill()) return *std::move(failure);
  }
}

}  // namespace config_document
