#pragma once

#include <string>
#include <string_view>

#include "config_result.h"

// The lines of an open file, read once from front to back through a buffer. A line is
// every byte up to and including the next line feed; a line may be of any length.
class ConfigLineSource {
 public:
  // Reads from descriptor, which stays owned by the caller; path names it in messages.
  ConfigLineSource(int descriptor, std::string path);

  // Skips a byte-order mark (EF BB BF, FE FF or FF FE) at the very start of the file.
  // Call once, before the first line. A read failure gives "BOM: read PATH: reason".
  ConfigFailure skipByteOrderMark();

  // The next line, line feed included; valid until the next call. When no line feed is
  // left it gives the remaining bytes (possibly none) and sets atEnd(); from then on
  // every call gives empty text. A failed read gives "read PATH: reason".
  ConfigResult<std::string_view> readLine();

  bool atEnd() const { return atEnd_; }

 private:
  // Reads more of the file after the unread bytes, moving them to the front of the
  // buffer or growing it first when it is full. Sets fileExhausted_ at the end of file.
  ConfigFailure fill();

  int descriptor_;
  std::string path_;
  std::string buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // end of the bytes read into buffer_
  bool fileExhausted_ = false;
  bool atEnd_ = false;
};
