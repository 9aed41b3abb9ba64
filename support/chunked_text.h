#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace support {

// Gathers small pieces of text into chunks for flush, so that output takes few system
// calls. When a piece does not fit in the room left, what is gathered (but for what is
// kept, below) is flushed first; the piece then goes to flush as it stands, from where it
// lies, without a copy, if it is chunkSize bytes or more and nothing is kept, and is
// gathered otherwise. finish() flushes what is still gathered, at the end. The buffer is
// made at the first piece and touched only as far as it fills.
//
// It can also keep the text from a position on (keepFrom) out of flush until release(),
// so that a caller may still take it back (truncate) or find that it can stand. The
// buffer then grows to hold what is kept and the next piece, as far as the caller lets
// what it keeps grow.
//
// Every position in the text fits a std::size_t: a text that would grow past that (about
// 4 GiB on a 32-bit machine) throws std::bad_alloc before its next piece is flushed.
class ChunkedText {
 public:
  ChunkedText(std::size_t chunkSize, std::function<void(std::string_view)> flush)
      : chunkSize_(chunkSize), capacity_(chunkSize), flush_(std::move(flush)) {}

  void append(std::string_view piece) {
    if (piece.size() <= capacity_ - used_) {
      put(piece);
      return;
    }
    makeRoom(piece.size());
    if (keptFrom_ == notKept && piece.size() >= chunkSize_) {
      flushPiece(piece);
    } else {
      put(piece);
    }
  }

  // Appends the pieces one after the other: copied together where they fit.
  template <typename... Pieces>
  void append(std::string_view first, Pieces... rest) {
    const std::size_t size = first.size() + (std::string_view(rest).size() + ... + 0);
    if (size > capacity_ - used_) {
      append(first);
      (append(std::string_view(rest)), ...);
      return;
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    char* out = copy(buffer_.get() + used_, first);
    ((out = copy(out, std::string_view(rest))), ...);
    used_ += size;
  }

  // Room for size bytes (at most chunkSize) after what is gathered, for a caller that
  // writes there and then says with commit() how many of them it used.
  char* reserve(std::size_t size) {
    if (size > capacity_ - used_) makeRoom(size);
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    return buffer_.get() + used_;
  }
  void commit(std::size_t size) { used_ += size; }

  // The number of bytes appended, flushed or not.
  std::size_t size() const { return flushed_ + used_; }

  // Keeps the text from position on, a position not flushed yet (at most size()), out of
  // flush until release().
  void keepFrom(std::size_t position) { keptFrom_ = position; }
  void release() { keptFrom_ = notKept; }
  // The bytes kept, of those appended since keepFrom.
  std::size_t keptSize() const { return keptFrom_ == notKept ? 0 : size() - keptFrom_; }

  // Drops what was appended after the first size bytes. Precondition: the text from size
  // on is kept.
  void truncate(std::size_t size) { used_ = size - flushed_; }

  // Flushes what is gathered; precondition: nothing is kept.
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

  static constexpr std::size_t notKept = SIZE_MAX;

  // Room for size more bytes: what is gathered is flushed, up to what is kept, which moves
  // to the buffer's front; the buffer grows where what is kept and size bytes need it.
  void makeRoom(std::size_t size) {
    if (keptFrom_ == notKept) {
      finish();
      return;
    }
    const std::size_t before = keptFrom_ - flushed_;
    if (before > 0) {
      flushPiece(std::string_view(buffer_.get(), before));
      std::memmove(buffer_.get(), buffer_.get() + before, used_ - before);
      used_ -= before;
    }
    if (used_ + size > capacity_) {
      if (size > SIZE_MAX / 2 - used_) throw std::bad_alloc();
      const std::size_t capacity = std::max(capacity_ * 2, used_ + size);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
      buffer_ = std::move(grown);
      capacity_ = capacity;
    }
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
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    std::memcpy(buffer_.get() + used_, piece.data(), piece.size());
    used_ += piece.size();
  }

  std::size_t chunkSize_;
  std::size_t capacity_;  // of the buffer: chunkSize_, or more while text is kept
  std::function<void(std::string_view)> flush_;
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes, made at the first piece
  std::size_t used_ = 0;
  std::size_t flushed_ = 0;
  std::size_t keptFrom_ = notKept;
};

}  // namespace support
