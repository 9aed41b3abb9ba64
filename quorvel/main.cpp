// quorvel <section> <property> <value>: sets one property in the configuration file,
// lists the section and rewrites the file in its written form.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "chunked_text.h"
#include "config-document/config_file_store.h"
#include "config-document/shown_text.h"
#include "deadline.h"
#include "report.h"

using config_document::ConfigError;
using config_document::ConfigFileStore;
using config_document::ConfigListing;
using config_document::ConfigUpdate;
using config_document::escapeControlCharacters;
using config_document::removeNewFilesWhenSignalled;
using config_document::StoredUpdate;
using config_document::updateStoredConfigFile;
using support::ChunkedText;

namespace {

// How long a run waits, in all, for what other processes hold: the lock, a lease.
constexpr std::chrono::seconds waitLimit{15};

// The fixed paths of the file, its template and its lock file, made at their first use,
// when a lack of memory is reported like any other, rather than before the run starts.
const ConfigFileStore& configStore() {
  static const ConfigFileStore store("/etc/default/ovrin", "/opt/config/ovrin.default.ini", ".ovrin.lock", waitLimit);
  return store;
}

// Descriptors 0, 1 and 2 that are not open get /dev/null, so that no file the run opens
// takes their place and no report or listing is ever written into it.
void openClosedStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != descriptor) std::_Exit(1);  // nothing safe to write to
  }
}

// Prints the section's own properties, one "  name = value" line each, after a header
// that shows the section argument exactly as given; gives 0 or the errno of a write that
// failed. On a terminal, control characters in the names and values are escaped.
int listSection(std::string_view sectionArgument, const ConfigListing& listing, const Deadline& deadline) {
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  int failed = 0;
  ChunkedText text(chunkSize, [&](std::string_view piece) {
    if (failed == 0) failed = writeStandardOutput(piece, deadline);
  });
  const bool terminal = isTerminal(STDOUT_FILENO);
  text.append("📘 Section [");
  text.append(terminal ? escapeControlCharacters(sectionArgument) : sectionArgument);
  text.append("] contents:\n");
  for (const auto& [name, value] : listing) {
    if (terminal) {
      text.append("  ", escapeControlCharacters(name), " = ", escapeControlCharacters(value), "\n");
    } else {
      text.append("  ", name, " = ", value, "\n");
    }
  }
  text.finish();
  return failed;
}

// The run after the argument check: the update, then, once its locks are released, the
// seeding notice and the listing (also of a run that failed to store its text); gives the
// failure, or 0 and the errno of output that could not be written whole.
int run(const ConfigUpdate& update, const Deadline& deadline, std::optional<ConfigError>& failure) {
  StoredUpdate stored;
  try {
    stored = updateStoredConfigFile(configStore(), update);
  } catch (const std::bad_alloc&) {
    failure = ConfigError("out of memory", ConfigError::Kind::outOfMemory, ConfigError::Step::set);
    return 0;
  }
  if (!stored.stored) failure = stored.stored.error();
  int shown = 0;
  // Output that runs out of memory is skipped: the report still goes out.
  const auto show = [&](const auto& write) {
    try {
      const int written = write();
      if (shown == 0) shown = written;
    } catch (...) {
    }
  };
  if (stored.createdFromTemplate) {
    show([&] {
      return writeStandardOutput(
          "🆕 Copied default config from " + configStore().templatePath + " to " + configStore().path + "\n", deadline);
    });
  }
  if (stored.listing) show([&] { return listSection(update.section, *stored.listing, deadline); });
  return shown;
}

}  // namespace

int main(int argc, char* argv[]) {
  static const Deadline deadline(waitLimit);
  // Whatever ends the run unforeseen still gives one report. The configuration file is
  // not written yet then: a new file goes with the process (or, where it has a name,
  // with the next run), and a text written in place allocates nothing once begun.
  std::set_terminate([] {
    writeReport(ConfigError("internal error", ConfigError::Kind::system, ConfigError::Step::set), deadline);
    std::_Exit(1);
  });
  openClosedStandardStreams();
  if (argc != 4) {
    (void)writeStandardOutput("Usage: quorvel <section> <property> <value>\n", deadline);
    return 1;
  }
  // Output that nobody reads must not end the run before the file is stored.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail with EFBIG, which is reported, instead of ending
  // the run in the middle of it.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // A run ended by a signal leaves no new file behind under a name.
  removeNewFilesWhenSignalled();
  prepareTimeStamps();
  std::optional<ConfigError> failure;
  const int shown = run({argv[1], argv[2], argv[3]}, deadline, failure);
  // The one report of a failure, or of output that could not be written whole (but to a
  // reader who has gone: nobody then misses any of it).
  if (failure) {
    writeReport(*failure, deadline);
    return 1;
  }
  if (shown == 0 || shown == EPIPE) return 0;
  writeOutputReport(shown, deadline);
  return 1;
}
