// quorvel <section> <property> <value>: sets one property in the configuration file,
// lists the section and rewrites the file in its written form.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chunked_text.h"
#include "config-document/config_update.h"
#include "config-document/shown_text.h"
#include "config_lock.h"
#include "deadline.h"
#include "fatal_report.h"
#include "file_descriptor.h"
#include "file_paths.h"
#include "safe_path.h"
#include "seed_config_file.h"
#include "system_error.h"
#include "write_config_file.h"

using config_document::ChunkedText;
using config_document::ConfigListing;
using config_document::ConfigLoadError;
using config_document::ConfigResult;
using config_document::ConfigUpdate;
using config_document::escapeControlCharacters;
using config_document::systemErrorMessage;
using config_document::updateConfigFile;

namespace {

// The fixed paths, made at their first use, when a lack of memory is reported like any
// other, rather than before the run starts.
const std::string& configFile() {
  static const std::string path = "/etc/default/ovrin";
  return path;
}
const std::string& defaultFile() {
  static const std::string path = "/opt/config/ovrin.default.ini";
  return path;
}

const std::string& lockName() {
  static const std::string name = ".ovrin.lock";
  return name;
}
const std::string& lockFile() {
  static const std::string path = "/etc/default/.ovrin.lock";
  return path;
}
// How long a run waits, in all, for what other processes hold: the lock, a lease.
constexpr std::chrono::seconds waitLimit{15};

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
// that shows the section argument exactly as given.
// On a terminal, control characters in the names and values are escaped.
void listSection(std::string_view sectionArgument, const ConfigListing& listing) {
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  ChunkedText text(chunkSize, writeStandardOutput);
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
}

[[noreturn]] void failLoad(const std::string& message) { reportFatal("❌ Failed to load INI file: " + message + "\n"); }

// Ends the run when a walk toward the configuration file was refused or could not reach
// its folder for another reason than a missing one, which seeding reports.
void checkWalk(const ResolvedPath& walk) {
  if (!walk.refusal.empty()) failLoad("open " + configFile() + ": unsafe path: " + walk.refusal);
  if (walk.errorNumber != 0 && walk.errorNumber != ENOENT) {
    failLoad(systemErrorMessage("open", configFile(), walk.errorNumber));
  }
}

// The configuration file, walked from its folder; a missing one is seeded from the
// template. files keeps what seeding opened.
ResolvedPath findConfigFile(const ResolvedPath& folder, SeededConfigFiles& files, const Deadline& deadline) {
  ResolvedPath file;
  if (folder.entry.exists()) {
    file = resolvePath(baseNameOf(configFile()), &folder.entry);
  } else {
    file.errorNumber = folder.errorNumber != 0 ? folder.errorNumber : ENOENT;
  }
  checkWalk(file);
  if (file.errorNumber == ENOENT || !file.entry.exists()) {
    files = seedConfigFile(defaultFile(), configFile(), file, deadline);
    checkWalk(file);
  }
  if (file.errorNumber != 0 || !file.entry.exists()) {
    failLoad(systemErrorMessage("open", configFile(), file.errorNumber != 0 ? file.errorNumber : ENOENT));
  }
  return file;
}

// The run after the argument check.
void setProperty(const ConfigUpdate& update, const Deadline& deadline) {
  // The folder of the path, which holds the lock file, then the file, each walked once;
  // from here on only their descriptors are used.
  const ResolvedPath folder = resolvePath(directoryOf(configFile()));
  checkWalk(folder);
  FileDescriptor lock = lockConfiguration(folder.entry, lockName(), lockFile(), deadline);
  const bool locked = lock.isOpen();
  holdLockUntilOutput(std::move(lock));
  SeededConfigFiles seeded;
  std::optional<ConfigRewrite> rewrite;
  // A file that another run replaced while this one waited for its turn is walked to and
  // opened again.
  for (int attempt = 0;; ++attempt) {
    if (attempt == lockingAttempts) failLock(configFile(), replacedWhileLocked);
    rewrite.emplace(configFile(), findConfigFile(folder, seeded, deadline), deadline);
    if (const std::optional<std::string> failure = rewrite->open()) failLoad(*failure);
    if (rewrite->takeTurns(locked)) break;
  }
  ConfigResult<ConfigListing> updated = updateConfigFile(rewrite->descriptor(), configFile(), update, rewrite->sink());
  if (!updated) {
    // Arguments that the written form cannot carry (an empty property name too, which no
    // section can hold) are refused after the load, and the file is not rewritten.
    rewrite->discard();
    if (updated.error().kind() == ConfigLoadError::Kind::unwritable) {
      reportFatal("❌ Failed to set property: " + updated.error().message() + "\n");
    }
    failLoad(updated.error().message());
  }
  // The listing waits until the file is stored and the lock released.
  writeAfterLock([listing = std::make_shared<ConfigListing>(std::move(updated.value())), section = update.section] {
    listSection(section, *listing);
  });
  rewrite->store();
  // The lock, then the seeded configuration file and the template as seeded goes.
  releaseLockAndWriteOutput();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Whatever ends the run unforeseen still gives one report. The configuration file is
  // not written yet then: a new file goes with the process (or, where it has a name,
  // with the next run), and a text written in place allocates nothing once begun.
  std::set_terminate([] { reportFatal("❌ Failed to set property: internal error\n"); });
  openClosedStandardStreams();
  if (argc != 4) {
    writeStandardOutput("Usage: quorvel <section> <property> <value>\n");
    return 1;
  }
  // Output that nobody reads must not end the run before the file is stored.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail with EFBIG, which is reported, instead of ending
  // the run in the middle of it.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  const Deadline deadline(waitLimit);
  prepareTimeStamps();
  try {
    setProperty({argv[1], argv[2], argv[3]}, deadline);
  } catch (const std::bad_alloc&) {
    reportFatal("❌ Failed to set property: out of memory\n");
  } catch (const std::exception& failure) {
    reportFatal(std::string("❌ Failed to set property: ") + failure.what() + "\n");
  }
  return 0;
}
