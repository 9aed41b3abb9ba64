#include "config-document/config_file_store.h"

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "config_errors.h"
#include "config_lock.h"
#include "config_rewrite.h"
#include "deadline.h"
#include "file_paths.h"
#include "held_locks.h"
#include "path_walk.h"
#include "replacement_file.h"
#include "seeding.h"

namespace config_document {

namespace {

using Step = ConfigError::Step;

// How often an update reads a file that other programs keep changing before it could
// store its text, and how often it walks to one that they keep replacing (other updates,
// which take their turns before it).
constexpr int readingAttempts = 5;
constexpr int walkingAttempts = 100;

// Whether a walk failed otherwise than at a missing folder, which seeding reports.
bool failedBeyondMissing(const Outcome<ResolvedPath, WalkFailure>& walked) {
  return !walked && (!walked.error().refusal.empty() || walked.error().errorNumber != ENOENT);
}

// Where the configuration file is, or would be made: walked from its folder, whose own
// walk ended where it is missing.
Outcome<ResolvedPath, WalkFailure> placeOfConfigFile(const std::string& path,
                                                     const Outcome<ResolvedPath, WalkFailure>& folder) {
  if (!folder) return folder.error();
  if (!folder.value().entry.exists()) return WalkFailure{ENOENT, {}};
  return resolvePath(baseNameOf(path), &folder.value().entry);
}

// The configuration file, walked from its folder; a missing one is made from the
// template. seeded keeps what that opened.
Outcome<ResolvedPath> findConfigFile(const ConfigFileStore& store, const Outcome<ResolvedPath, WalkFailure>& folder,
                                     SeededFile& seeded, const Deadline& deadline) {
  Outcome<ResolvedPath, WalkFailure> place = placeOfConfigFile(store.path, folder);
  if (failedBeyondMissing(place)) return place.error().failure(Step::load, store.path);
  if (place && place.value().entry.exists()) return std::move(place.value());
  if (store.templatePath.empty()) return systemFailure(Step::load, "open", store.path, ENOENT);
  Outcome<SeededFile> made = seedConfigFile(store.templatePath, store.path, place, deadline);
  if (!made) return made.error();
  seeded = std::move(made.value());
  if (!seeded.where.entry.exists()) return systemFailure(Step::load, "open", store.path, ENOENT);
  return std::move(seeded.where);
}

// The update, with the locks held until its end, and everything it opened closed before
// they are released.
void storeUpdate(const ConfigFileStore& store, const ConfigUpdate& update, StoredUpdate& result) {
  const Deadline deadline(store.waitLimit);
  HeldLocks locks;
  // The folder of the path, which holds the lock file, then the file, each walked once;
  // from here on only their descriptors are used.
  const Outcome<ResolvedPath, WalkFailure> folder = resolvePath(directoryOf(store.path));
  if (failedBeyondMissing(folder)) {
    result.stored = folder.error().failure(Step::load, store.path);
    return;
  }
  if (folder && !store.lockName.empty()) {
    const std::string folderPath = directoryOf(store.path);
    const std::string lockPath = (folderPath == "/" ? "" : folderPath) + "/" + store.lockName;
    Outcome<FileDescriptor> lock = lockConfiguration(folder.value().entry, store.lockName, lockPath, deadline);
    if (!lock) {
      result.stored = lock.error();
      return;
    }
    locks.hold(std::move(lock.value()));
  }
  SeededFile seeded;
  std::optional<ConfigRewrite> rewrite;
  // A file that another program changed while this update read it, or before its turn to
  // write it, is read again, a few times, under the write lock; one that another program
  // replaced is walked to, opened and read again, as often as other updates take turns.
  int changes = 0;
  int replacements = 0;
  bool storesText = false;
  using Turn = ConfigRewrite::Turn;
  const auto again = [&](Turn turn) -> std::optional<ConfigError> {
    int& count = turn == Turn::readAgain ? changes : replacements;
    const int limit = turn == Turn::readAgain ? readingAttempts : walkingAttempts;
    if (++count < limit && !deadline.passed()) return std::nullopt;
    return turn == Turn::readAgain ? rewrite->changedFailure() : rewrite->replacedFailure();
  };
  const auto fail = [&](ConfigError error) { result.stored = std::move(error); };
  for (;;) {
    Outcome<ResolvedPath> file = findConfigFile(store, folder, seeded, deadline);
    result.createdFromTemplate = result.createdFromTemplate || seeded.created;
    if (!file) return fail(file.error());
    rewrite.emplace(store.path, std::move(file.value()), deadline);
    // An update that is to store its text and found the file changed or replaced reads it
    // again under the write lock.
    const Outcome<Turn> opened = rewrite->open(storesText);
    if (!opened) return fail(opened.error());
    if (opened.value() != Turn::store) {
      if (std::optional<ConfigError> failure = again(opened.value())) return fail(*std::move(failure));
      continue;
    }
    ConfigResult<ConfigListing> updated = updateConfigFile(rewrite->descriptor(), store.path, update, rewrite->sink());
    storesText = rewrite->storesText();
    if (rewrite->changedWhileRead()) {
      if (std::optional<ConfigError> failure = again(Turn::readAgain)) return fail(*std::move(failure));
      continue;
    }
    if (!updated) return fail(updated.error());
    const Outcome<Turn> turn = rewrite->takeTurn();
    if (!turn) return fail(turn.error());
    if (turn.value() != Turn::store) {
      if (std::optional<ConfigError> failure = again(turn.value())) return fail(*std::move(failure));
      continue;
    }
    const Outcome<bool> stored = rewrite->store();
    if (stored && !stored.value()) {
      if (std::optional<ConfigError> failure = again(Turn::readAgain)) return fail(*std::move(failure));
      continue;
    }
    // An update that failed to store its text gives its listing all the same.
    result.listing = std::move(updated.value());
    if (!stored) fail(stored.error());
    return;
  }
}

}  // namespace

StoredUpdate updateStoredConfigFile(const ConfigFileStore& store, const ConfigUpdate& update) {
  StoredUpdate result;
  try {
    storeUpdate(store, update, result);
  } catch (const std::bad_alloc&) {
    result.stored = ConfigError("out of memory", ConfigError::Kind::outOfMemory, Step::set);
  } catch (const std::exception& failure) {
    result.stored = ConfigError(failure.what(), ConfigError::Kind::system, Step::set);
  }
  return result;
}

void removeNewFilesWhenSignalled() { removeHiddenNamesWhenEnded(); }

}  // namespace config_document
