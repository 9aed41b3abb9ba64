#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_result.h"
#include "page_memory.h"

namespace config_document {

// The lines of an open file, or of a text, read once from front to back. The bytes are read into
// blocks that never move, so every line stays valid for as long as the blocks are kept
// (takeBlocks). The first block holds the whole file when its size is known up front; a
// line that does not fit is carried into a larger block. A line is every byte up to and
// including the next line feed, and may be of any length.
class ConfigLineSource {
 public:
  // Reads from descriptor, which stays owned by the caller; path names it in messages.
  ConfigLineSource(int descriptor, std::string path);

  // Gives the lines of a copy of text, which takes the place of the file's content.
  explicit ConfigLineSource(std::string_view text);

  // Skips a byte-order mark (EF BB BF, FE FF or FF FE) at the very start of the file.
  // Call once, before the first line. A read failure gives "BOM: read PATH: reason".
  ConfigFailure skipByteOrderMark();

  // The next line, line feed included. When no line feed is left it gives the remaining
  // bytes (possibly none) and sets atEnd(); from then on every call gives empty text. A
  // failed read gives "read PATH: reason".
  ConfigResult<std::string_view> readLine();

  bool atEnd() const { return atEnd_; }

  // The blocks that hold every line given so far.
  std::vector<PageMemory> takeBlocks() { return std::move(blocks_); }

 private:
  // Reads more of the file after the unread bytes, first moving them to a new, larger
  // block when the current one is full. Sets fileExhausted_ at the end of file.
  ConfigFailure fill();

  int descriptor_ = -1;
  std::string path_;
  std::vector<PageMemory> blocks_;
  char* block_ = nullptr;  // the last of blocks_
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // first unread byte in block_
  std::size_t end_ = 0;    // end of the bytes read into block_
  bool fileExhausted_ = false;
  bool atEnd_ = false;
};

}  // namespace config_document
