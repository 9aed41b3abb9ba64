#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config-document/config_result.h"
#include "load_errors.h"

namespace config_document {

// Whether a line too long to hold fails to load with a message that quotes it (a section
// header without "]"; a property line that begins with "=" or ":", whose quoted name is
// not closed, or that has no delimiter after its name), found by passing over the line in
// pieces: of its bytes, only those that the message shows are kept.
class LongLineFaults {
 public:
  // start: the line's first piece, from its first byte after leading white space, which
  // begins a section header or a property line and holds its name's opening quote.
  explicit LongLineFaults(std::string_view start);

  // Whether the line may still fail: false once a byte that rules out every such failure
  // has been found, after which the line need not be passed over.
  bool mayFail() const { return fault_.has_value(); }

  // The next piece of the line, its line feed left out, for a line that may fail (one
  // that cannot keeps none of its bytes).
  void add(std::string_view piece);

  // Once every piece has been added: the line's failure, or nullopt. lineFeed tells
  // whether a line feed ended the line.
  std::optional<ConfigError> failure(bool lineFeed) const;

 private:
  // What is looked for next: the byte or quote that ends the name, then a delimiter.
  enum class Wanted { nameQuote, delimiter, sectionEnd, nothing };

  // Looks for what is wanted in piece, from index from on.
  void find(std::string_view piece, std::size_t from);
  // Nothing more is wanted: the line does not fail.
  void found();
  // The end of the first closing name quote in piece from index from on, also where it
  // began in the pieces before; npos where none ends in piece.
  std::size_t nameQuoteEnd(std::string_view piece, std::size_t from);
  // Keeps what the message needs of piece, and counts its bytes.
  void keep(std::string_view piece);

  Wanted wanted_ = Wanted::nothing;
  std::optional<LineFault> fault_;  // the failure if what is wanted never comes
  std::string_view nameQuote_;
  std::string quoteStart_;  // the last bytes before the piece, which may begin nameQuote_
  std::string shown_;       // the line's first bytes, for its message
  std::string last_;        // and its last ones
  std::size_t size_ = 0;
};

}  // namespace config_document
