#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace config_document {

// Gathers small pieces of text into chunks of at most chunkSize bytes for flush, so that
// output takes few system calls; a piece of chunkSize bytes or more goes to flush as it
// stands, without a copy. finish() flushes what is still gathered, at the end.
class ChunkedText {
 public:
  ChunkedText(std::size_t chunkSize, std::function<void(std::string_view)> flush)
      : chunkSize_(chunkSize), flush_(std::move(flush)) {
    buffer_.reserve(chunkSize);
  }

  void append(std::string_view piece) {
    if (buffer_.size() + piece.size() <= chunkSize_) {
      buffer_.append(piece);
      return;
    }
    flushGathered();
    if (piece.size() >= chunkSize_) {
      flush_(piece);
    } else {
      buffer_.append(piece);
    }
  }

  void finish() { flushGathered(); }

 private:
  void flushGathered() {
    if (!buffer_.empty()) flush_(buffer_);
    buffer_.clear();
  }

  std::size_t chunkSize_;
  std::function<void(std::string_view)> flush_;
  std::string buffer_;
};

}  // namespace config_document
