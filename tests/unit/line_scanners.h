#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_result.h"
#include "config_line_source.h"
#include "line_scanner.h"
#include "read_config_document.h"
#include "update_pass.h"

namespace config_document {

// Loads text as loadConfigDocumentText does, its plain lines read by scanner (none reads
// every line the general way). The kinds of scanner that a machine runs are below.
inline ConfigResult<std::unique_ptr<ConfigDocument>> loadTextWith(LineScanner scanner, std::string_view text) {
  ConfigLineSource lines(text, scanner);
  return readConfigDocument(lines);
}

// Updates text as updateConfigText does, its plain lines read by scanner.
inline ConfigResult<ConfigListing> updateTextWith(LineScanner scanner, std::string_view text,
                                                  const ConfigUpdate& update, ConfigTextSink& sink) {
  ConfigLineSource lines(text, scanner);
  return updateConfigLines(lines, update, sink);
}

inline const char* scannerName(LineScanner scanner) {
  switch (scanner) {
    case LineScanner::none: return "none";
    case LineScanner::portable: return "portable";
    case LineScanner::sse2: return "sse2";
    case LineScanner::avx2: return "avx2";
  }
  return "unknown";
}

// The kinds of scanner that this machine runs, the portable one first: a kind that the
// processor lacks is left out rather than quietly replaced by a narrower one. Says on
// standard output which kinds a test runs ("line scanners run: ..."), which the test
// script shows, so that a machine without AVX2 is seen to have tested less.
inline std::vector<LineScanner> scannersOfThisMachine() {
  std::vector<LineScanner> scanners = {LineScanner::portable};
  const LineScanner fastest = fastestLineScanner();
  if (fastest == LineScanner::sse2 || fastest == LineScanner::avx2) scanners.push_back(LineScanner::sse2);
  if (fastest == LineScanner::avx2) scanners.push_back(LineScanner::avx2);
  static const bool said = [&] {
    std::string names;
    for (const LineScanner scanner : scanners) names.append(" ").append(scannerName(scanner));
    std::cout << "line scanners run:" << names << "\n";
    return true;
  }();
  (void)said;
  return scanners;
}

}  // namespace config_document
