#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "line_scanner.h"

namespace config_document {

// Uses a scanner for the life of the object, then the one used before: the only way the
// tests switch scanners, so that none is left chosen for the tests after.
class ScannerInUse {
 public:
  explicit ScannerInUse(LineScanner scanner) : before_(activeLineScanner()) { useLineScanner(scanner); }
  ScannerInUse(const ScannerInUse&) = delete;
  ScannerInUse& operator=(const ScannerInUse&) = delete;
  ~ScannerInUse() { useLineScanner(before_); }

 private:
  LineScanner before_;
};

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
