#pragma once

#include <string_view>

namespace config_document {

// text without one pair of single quotes, else of double quotes, that begin and end it
// and occur nowhere else in it; text itself when there is no such pair. This is the last
// step of reading a plain value.
std::string_view withoutSurroundingQuotes(std::string_view text);

}  // namespace config_document
