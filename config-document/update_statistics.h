#pragma once

#include <cstddef>

namespace config_document {

// How many updates in this process needed the whole document in memory (a section opened
// by two headers, or a header naming the default section) rather than one section at a
// time: a diagnostic for the tests, which check that both ways are taken.
std::size_t wholeDocumentUpdates();

}  // namespace config_document
