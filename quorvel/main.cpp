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
#include "config_rewrite.h"
#include "deadline.h"
#include "file_descriptor.h"
#include "file_paths.h"
#include "held_output.h"
#include "path_walk.h"
#include "replacement_file.h"
#include "report.h"
#include "run_failure.h"
#include "seeding.h"

using config_document::ConfigError;
using config_document::ConfigListing;
using config_document::ConfigResult;
using config_document::ConfigUpdate;
using config_document::escapeControlCharacters;
using config_document::updateConfigFile;
using support::ChunkedText;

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
// How often a run reads a file that other programs keep changing before it could store
// its text, and how often it walks to one that they keep replacing (other runs, which
// take their turns before it).
constexpr int readingAttempts = 5;
constexpr int walkingAttempts = 100;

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

// The failure of a walk toward the configuration file: refused, or stopped short.
RunFailure walkFailure(const WalkFailure& failure) { return {Stage::load, failure.message(configFile())}; }

// Where the configuration file is, or would be made: walked from its folder, whose own
// walk ended where it is missing.
Outcome<ResolvedPath, WalkFailure> placeOfConfigFile(const Outcome<ResolvedPath, WalkFailure>& folder) {
  if (!folder) return folder.error();
  if (!folder.value().entry.exists()) return WalkFailure{ENOENT, {}};
  return resolvePath(baseNameOf(configFile()), &folder.value().entry);
}

// The configuration file, walked from its folder; a missing one is seeded from the
// template. seeded keeps what seeding opened.
Outcome<ResolvedPath> findConfigFile(const Outcome<ResolvedPath, WalkFailure>& folder, SeededFile& seeded,
                                     const Deadline& deadline, HeldOutput& output) {
  Outcome<ResolvedPath, WalkFailure> place = placeOfConfigFile(folder);
  // A walk that stopped short for another reason than a missing folder, or was refused,
  // ends the run; a missing one is for seeding to report.
  if (!place && (!place.error().refusal.empty() || place.error().errorNumber != ENOENT)) {
    return walkFailure(place.error());
  }
  if (place && place.value().entry.exists()) return std::move(place.value());
  Outcome<SeededFile> made = seedConfigFile(defaultFile(), configFile(), place, deadline, output);
  if (!made) return made.error();
  seeded = std::move(made.value());
  if (!seeded.where.entry.exists()) return systemFailure(Stage::load, "open", configFile(), ENOENT);
  return std::move(seeded.where);
}

// The run after the argument check; output holds its locks and the output that waits
// for them.
Outcome<> setProperty(const ConfigUpdate& update, const Deadline& deadline, HeldOutput& output) {
  // The folder of the path, which holds the lock file, then the file, each walked once;
  // from here on only their descriptors are used.
  const Outcome<ResolvedPath, WalkFailure> folder = resolvePath(directoryOf(configFile()));
  if (!folder && (!folder.error().refusal.empty() || folder.error().errorNumber != ENOENT)) {
    return walkFailure(folder.error());
  }
  if (folder) {
    Outcome<FileDescriptor> lock = lockConfiguration(folder.value().entry, lockName(), lockFile(), deadline);
    if (!lock) return lock.error();
    output.hold(std::move(lock.value()));
  }
  SeededFile seeded;
  std::optional<ConfigRewrite> rewrite;
  // A file that another program changed while this run read it, or before its turn to
  // write it, is read again, a few times, under the write lock; one that another program
  // replaced is walked to, opened and read again, as often as other runs take turns.
  int changes = 0;
  int replacements = 0;
  bool storesText = false;
  using Turn = ConfigRewrite::Turn;
  const auto again = [&](Turn turn) -> std::optional<RunFailure> {
    int& count = turn == Turn::readAgain ? changes : replacements;
    const int limit = turn == Turn::readAgain ? readingAttempts : walkingAttempts;
    if (++count < limit && !deadline.passed()) return std::nullopt;
    return turn == Turn::readAgain ? rewrite->changedFailure() : rewrite->replacedFailure();
  };
  for (;;) {
    Outcome<ResolvedPath> file = findConfigFile(folder, seeded, deadline, output);
    if (!file) return file.error();
    rewrite.emplace(configFile(), std::move(file.value()), deadline);
    // A run that is to store its text and found the file changed or replaced reads it
    // again under the write lock.
    const Outcome<Turn> opened = rewrite->open(storesText);
    if (!opened) return opened.error();
    if (opened.value() != Turn::store) {
      if (std::optional<RunFailure> failure = again(opened.value())) return *std::move(failure);
      continue;
    }
    ConfigResult<ConfigListing> updated =
        updateConfigFile(rewrite->descriptor(), configFile(), update, rewrite->sink());
    storesText = rewrite->storesText();
    if (rewrite->changedWhileRead()) {
      if (std::optional<RunFailure> failure = again(Turn::readAgain)) return *std::move(failure);
      continue;
    }
    if (!updated) {
      // Arguments that the written form cannot carry (an empty property name too, which
      // no section can hold) are refused after the load, and the file is not rewritten.
      const bool refused = updated.error().kind() == ConfigError::Kind::unwritable;
      return RunFailure{refused ? Stage::setProperty : Stage::load, updated.error().message()};
    }
    const Outcome<Turn> turn = rewrite->takeTurn();
    if (!turn) return turn.error();
    if (turn.value() != Turn::store) {
      if (std::optional<RunFailure> failure = again(turn.value())) return *std::move(failure);
      continue;
    }
    const Outcome<bool> stored = rewrite->store();
    if (stored && !stored.value()) {
      if (std::optional<RunFailure> failure = again(Turn::readAgain)) return *std::move(failure);
      continue;
    }
    // The listing waits until the locks are released; a run that failed to store its
    // text lists it all the same.
    output.writeAfterwards([listing = std::make_shared<ConfigListing>(std::move(updated.value())),
                            section = update.section, &deadline] { return listSection(section, *listing, deadline); });
    if (!stored) return stored.error();
    return {};
  }
}

// The run, with anything thrown turned into its failure.
Outcome<> runGuarded(const ConfigUpdate& update, const Deadline& deadline, HeldOutput& output) {
  try {
    return setProperty(update, deadline, output);
  } catch (const std::bad_alloc&) {
    return RunFailure{Stage::setProperty, "out of memory"};
  } catch (const std::exception& failure) {
    return RunFailure{Stage::setProperty, failure.what()};
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  static const Deadline deadline(waitLimit);
  // Whatever ends the run unforeseen still gives one report. The configuration file is
  // not written yet then: a new file goes with the process (or, where it has a name,
  // with the next run), and a text written in place allocates nothing once begun.
  std::set_terminate([] {
    writeReport({Stage::setProperty, "internal error"}, deadline);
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
  removeHiddenNamesWhenEnded();
  prepareTimeStamps();
  HeldOutput output;
  const Outcome<> outcome = runGuarded({argv[1], argv[2], argv[3]}, deadline, output);
  // The locks, then the output that waited for them: the seeding notice and the listing,
  // also of a run that failed to store its text. Then the one report of a failure, or of
  // output that could not be written whole (but to a reader who has gone: nobody then
  // misses any of it).
  const int shown = output.releaseAndWrite();
  if (!outcome) {
    writeReport(outcome.error(), deadline);
    return 1;
  }
  if (shown == 0 || shown == EPIPE) return 0;
  writeReport(systemFailure(Stage::output, "write", "standard output", shown), deadline);
  return 1;
}
