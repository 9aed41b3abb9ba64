#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "config_syntax.h"
#include "surrounding_quotes.h"
#include "white_space.h"

namespace config_document {

// How a plain value is read from its text: the text after the delimiter, from its first
// byte that is not white space to its line end.

// Where the value ends in its text: white space at the end is not part of it; a final
// backslash continues the value on the next line (also when it ends an inline comment),
// and else the first comment start cuts it, with the white space before it.
struct PlainValueEnd {
  std::size_t end = 0;     // of the value; of the text before the backslash when continued
  bool continued = false;  // by a final backslash
};

// Text gives, for positions up to its size(): trimmedEnd(end), the end of its first end
// bytes without the white space at their end (nullopt where it cannot tell, which makes
// the result nullopt); byteAt(index); commentStart(end), the first comment start among
// its first end bytes or npos. With comments false, the end of a value that does not
// continue is left where the white space ends: for a reader that wants no value.
template <typename Text>
std::optional<PlainValueEnd> plainValueEnd(const Text& text, bool comments) {
  const std::optional<std::size_t> trimmed = text.trimmedEnd(text.size());
  if (!trimmed) return std::nullopt;
  if (*trimmed > 0 && text.byteAt(*trimmed - 1) == lineContinuation) return PlainValueEnd{*trimmed - 1, true};
  const std::size_t comment = comments ? text.commentStart(*trimmed) : std::string_view::npos;
  if (comment == std::string_view::npos) return PlainValueEnd{*trimmed, false};
  const std::optional<std::size_t> beforeComment = text.trimmedEnd(comment);
  if (!beforeComment) return std::nullopt;
  return PlainValueEnd{*beforeComment, false};
}

// The text of a value in memory, for plainValueEnd.
class ValueTextInMemory {
 public:
  explicit ValueTextInMemory(std::string_view text) : text_(text) {}
  std::size_t size() const { return text_.size(); }
  std::optional<std::size_t> trimmedEnd(std::size_t end) const {
    return trimTrailingWhiteSpace(text_.substr(0, end)).size();
  }
  char byteAt(std::size_t index) const { return text_[index]; }
  std::size_t commentStart(std::size_t end) const { return commentStarts.findIn(text_.substr(0, end)); }

 private:
  std::string_view text_;
};

// The value, from the text up to its end: without a pair of surrounding quotes. It is
// written as it stands (asItStands) unless quotes were taken off, or it would read back
// otherwise: a final backslash (left when an inline comment was cut after it) would
// continue it, and three double quotes that end the file without a line end would open a
// quoted value once a line end follows them.
inline std::string_view unquotedPlainValue(std::string_view text, bool& asItStands) {
  const std::string_view unquoted = withoutSurroundingQuotes(text);
  asItStands =
      unquoted.size() == text.size() && !unquoted.ends_with(lineContinuation) && !unquoted.starts_with(tripleQuote);
  return unquoted;
}

}  // namespace config_document
