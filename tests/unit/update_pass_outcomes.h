#pragma once

// The update pass over a file on disk, for the tests that hold the pass against the whole
// document and the reference model, and the cases they share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "config-document/config_update.h"
#include "config_line_source.h"
#include "library_updates.h"
#include "test_support.h"
#include "update_pass.h"

inline reference::UpdateOutcome throughThePassOverAFile(std::string_view file, const ConfigUpdate& update) {
  const TemporaryFile temporary(file);
  ConfigStringSink sink;
  return reference::outcomeOf(updateConfigFile(temporary.path(), update, sink), sink);
}

// The pass over a file whose lines go through a buffer of bufferSize bytes. The update
// must be one that the written form carries: nothing is refused here.
inline reference::UpdateOutcome throughThePassInPieces(std::string_view file, const ConfigUpdate& update,
                                                       std::size_t bufferSize) {
  const TemporaryFile temporary(file);
  const int descriptor = ::open(temporary.path().c_str(), O_RDONLY);
  EXPECT_GE(descriptor, 0);
  ConfigLineSource lines(descriptor, temporary.path(), LineLifetime::untilNextRead, bufferSize);
  ConfigStringSink sink;
  reference::UpdateOutcome outcome = reference::outcomeOf(runUpdatePass(lines, update, sink), sink);
  ::close(descriptor);
  return outcome;
}

struct PassCase {
  const char* description;
  std::string file;
  ConfigUpdate update;
};
