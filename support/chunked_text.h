#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace support {

// Gathers small pieces of text into chunks of at most chunkSize bytes for flush, so that
// output takes few system calls; a piece of chunkSize bytes or more goes to flush as it
// stands, from where it lies, without a copy. finish() flushes what is still gathered, at
// the end. The buffer is made at the first piece and touched only as far as it fills.
//
// With a truncate function it can also go back: truncate(size) drops what was appended
// after the first size bytes, asking truncate to drop what was flushed already.
//
// Every position in the text fits a std::size_t: a text that would grow past that (about
// 4 GiB on a 32-bit machine) throws std::bad_alloc before its next piece is flushed.
class ChunkedText {
 public:
  ChunkedText(std::size_t chunkSize, std::function<void(std::string_view)> flush,
              std::function<void(std::size_t)> truncate = {})
      : chunkSize_(chunkSize), flush_(std::move(flush)), truncate_(std::move(truncate)) {}

  void append(std::string_view piece) {
    if (piece.size() <= chunkSize_ - used_) {
      put(piece);
      return;
    }
    finish();
    if (piece.size() >= chunkSize_) {
      flushPiece(piece);
    } else {
      put(piece);
    }
  }

  // Appends the pieces one after the other: copied together where they fit.
  template <typename... Pieces>
  void append(std::string_view first, Pieces... rest) {
    const std::size_t size = first.size() + (std::string_view(rest).size() + ... + 0);
    if (size > chunkSize_ - used_) {
      append(first);
      (append(std::string_view(rest)), ...);
      return;
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(chunkSize_);
    char* out = copy(buffer_.get() + used_, first);
    ((out = copy(out, std::string_view(rest))), ...);
    used_ += size;
  }

  // Room for size bytes (at most chunkSize) after what is gathered, for a caller that
  // writes there and then says with commit() how many of them it used.
  char* reserve(std::size_t size) {
    if (size > chunkSize_ - used_) finish();
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(chunkSize_);
    return buffer_.get() + used_;
  }
  void commit(std::size_t size) { used_ += size; }

  // The number of bytes appended, flushed or not.
  std::size_t size() const { return flushed_ + used_; }

  // Precondition: made with a truncate function, and size <= size().
  void truncate(std::size_t size) {
    if (size >= flushed_) {
      used_ = size - flushed_;
      return;
    }
    used_ = 0;
    truncate_(size);
    flushed_ = size;
  }

  void finish() {
    if (used_ == 0) return;
    flushPiece(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }

 private:
  // Copies piece to out, which has room for it; gives the end of the copy.
  static char* copy(char* out, std::string_view piece) {
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());  // an empty view may have no bytes
    return out + piece.size();
  }

  // Hands piece to flush, when the text's positions still fit with a chunk's room after it.
  void flushPiece(std::string_view piece) {
    if (piece.size() > SIZE_MAX - chunkSize_ - flushed_) throw std::bad_alloc();
    flush_(piece);
    flushed_ += piece.size();
  }

  // Precondition: piece fits after what is gathered.
  void put(std::string_view piece) {
    if (piece.empty()) return;  // which may have no bytes to point at
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(chunkSize_);
    std::memcpy(buffer_.get() + used_, piece.data(), piece.size());
    used_ += piece.size();
  }

  std::size_t chunkSize_;
  std::function<void(std::string_view)> flush_;
  std::function<void(std::size_t)> truncate_;
  std::unique_ptr<char[]> buffer_;  // chunkSize_ bytes, made at the first piece
  std::size_t used_ = 0;
  std::size_t flushed_ = 0;
};

}  // namespace support
