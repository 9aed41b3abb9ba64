#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A model of the configuration syntax, of the written form and of the update of one
// property, made for checking the library against it. It is written from the rules
// that the manual page (docs/quorvel.1) and the library's guide state, line by line and
// as plainly as they say them, and shares no code with the library: it includes none of
// its headers, so a rule that the library gets wrong is not got wrong here the same way.

namespace reference {

// A section's own properties in order, each a name and a value.
using Listing = std::vector<std::pair<std::string, std::string>>;

// What setting one property in a file gives: the written form of the updated document
// and the listing of the section, or a failure, "failure: " and the load's message, or
// "refused: " and why the written form cannot carry the arguments (then no listing).
struct UpdateOutcome {
  std::string text;
  Listing listing;

  bool operator==(const UpdateOutcome& other) const = default;
};

// Reads file, sets property of section to value (through the parent sections, as a run
// does) and writes the document again.
UpdateOutcome update(std::string_view file, std::string_view section, std::string_view property,
                     std::string_view value);

// Why no written form can carry the arguments of an update, or nullopt when one can.
std::optional<std::string> refusal(std::string_view section, std::string_view property, std::string_view value);

// The %q form of text: in double quotes, with escapes for the double quote, the
// backslash, control characters, bytes that are not UTF-8 and the characters that are
// not printable. This model knows the unprintable characters of the ranges in
// reference_model_text.h, not all of Unicode's: the tests give it no others.
std::string quoted(std::string_view text);

}  // namespace reference
