#pragma once

#include <cstddef>
#include <string_view>

#include "byte_set.h"

namespace config_document {

// The bytes that the syntax gives a meaning, shared by the loader and the written form.

// "=" or ":" ends a property name.
inline constexpr ByteSet keyValueDelimiters("=:");

// "#" or ";" begins a comment line, and an inline comment after a plain value.
inline constexpr ByteSet commentStarts("#;");

// The strings that open a quoted value, and close it on the same or a later line.
inline constexpr std::string_view tripleQuote = "\"\"\"";
inline constexpr std::string_view backQuote = "`";

// The byte-order mark that the written form puts first when it needs one.
inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The length of the byte-order mark (UTF-8, or UTF-16 in either byte order) that text
// begins with, or 0. The loader skips one at the very start of a file.
inline std::size_t byteOrderMarkLength(std::string_view text) {
  if (text.starts_with(utf8ByteOrderMark)) return utf8ByteOrderMark.size();
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return 2;
  return 0;
}

}  // namespace config_document
