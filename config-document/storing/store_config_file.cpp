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
#include "lock_files.h"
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
bool failedBeyondMissing(const WalkOutcome& walked) {
  return !walked && (!walked.error().refusal.empty() || walked.error().errorNumber != ENOENT);
}

// Where the configuration file is, or would be made: walked from its folder, whose own
// walk ended where it is missing.
WalkOutcome placeOfConfigFile(const std::string& path, const WalkOutcome& folder) {
  if (!folder) return folder.error();
  if (!folder.value().entry.exists()) return WalkFailure{ENOENT, {}};
  return resolvePath(baseNameOf(path), &folder.value().entry);
}

// The configuration file, walked from its folder; a missing one is made from the
// template. seeded keeps what that opened.
ConfigResult<ResolvedPath> findConfigFile(const ConfigFileStore& store, const WalkOutcome& folder, SeededFile& seeded,
                                          const Deadline& deadline) {
  WalkOutcome place = placeOfConfigFile(store.path, folder);
  if (failedBeyondMissing(place)) return place.error().failure(Step::load, store.path);
  if (place && place.value().entry.exists()) return std::move(place.value());
  if (store.templatePath.empty()) return systemFailure(Step::load, "open", store.path, ENOENT);
  ConfigResult<SeededFile> made = seedConfigFile(store.templatePath, store.path, place, deadline);
  if (!made) return made.error();
  seeded = std::move(made.value());
  if (!seeded.where.entry.exists()) return systemFailure(Step::load, "open", store.path, ENOENT);
  return std::move(seeded.where);
}

using Turn = ConfigRewrite::Turn;

// One update of a stored file: the lock, then attempts to find, read and store the file
// until one ends, with the locks held until the update ends, and everything it opened
// closed before they are released (members go in the reverse order of their declaration).
class StoredFileUpdate {
 public:
  StoredFileUpdate(const ConfigFileStore& store, const ConfigUpdate& update, StoredUpdate& result)
      : store_(store),
        update_(update),
        result_(result),
        deadline_(store.waitLimit),
        folderPath_(directoryOf(store.path)) {}

  void run() {
    // A relative path would be walked from the root folder, not from the working one.
    if (!store_.path.starts_with('/')) {
      return fail(
          ConfigError("open " + store_.path + ": not an absolute path", ConfigError::Kind::unsafePath, Step::load));
    }
    // The folder of the path, which holds the lock file, then the file, each walked once;
    // from here on only their descriptors are used.
    folder_ = resolvePath(folderPath_);
    if (failedBeyondMissing(folder_)) return fail(folder_.error().failure(Step::load, store_.path));
    if (ConfigResult<void> locked = lock(); !locked) return fail(locked.error());
    for (;;) {
      const ConfigResult<Turn> turn = attempt();
      if (!turn) return fail(turn.error());
      if (turn.value() == Turn::store) return;
      if (std::optional<ConfigError> failure = again(turn.value())) return fail(*std::move(failure));
    }
  }

 private:
  void fail(ConfigError error) { result_.stored = std::move(error); }

  // Takes the lock file in the file's folder, where there is one to take.
  ConfigResult<void> lock() {
    if (!folder_ || store_.lockName.empty()) return {};
    const std::string lockPath = (folderPath_ == "/" ? "" : folderPath_) + "/" + store_.lockName;
    ConfigResult<FileDescriptor> lock = lockConfiguration(folder_.value().entry, store_.lockName, lockPath, deadline_);
    if (!lock) return lock.error();
    locks_.hold(std::move(lock.value()));
    return {};
  }

  // Finds, reads and stores the file: Turn::store once the text is stored (or the store
  // failed, after the listing), else what to do again, or the failure.
  ConfigResult<Turn> attempt() {
    ConfigResult<ResolvedPath> file = findConfigFile(store_, folder_, seeded_, deadline_);
    result_.createdFromTemplate = result_.createdFromTemplate || seeded_.created;
    if (!file) return file.error();
    rewrite_.emplace(store_.path, std::move(file.value()), deadline_);
    // An update that is to store its text and found the file changed or replaced reads it
    // again under the write lock.
    ConfigResult<Turn> opened = rewrite_->open(storesText_);
    if (!opened || opened.value() != Turn::store) return opened;
    ConfigResult<ConfigListing> updated =
        updateConfigFile(rewrite_->descriptor(), store_.path, update_, rewrite_->sink());
    storesText_ = rewrite_->storesText();
    if (rewrite_->changedWhileRead()) return Turn::readAgain;
    if (!updated) return updated.error();
    ConfigResult<Turn> turn = rewrite_->takeTurn();
    if (!turn || turn.value() != Turn::store) return turn;
    const ConfigResult<bool> stored = rewrite_->store();
    if (stored && !stored.value()) return Turn::readAgain;
    // An update that failed to store its text gives its listing all the same.
    result_.listing = std::move(updated.value());
    if (!stored) return stored.error();
    return Turn::store;
  }

  // A file that another program changed while this update read it, or before its turn to
  // write it, is read again, a few times, under the write lock; one that another program
  // replaced is walked to, opened and read again, as often as other updates take turns.
  // Gives the failure once that has been tried too often or for too long.
  std::optional<ConfigError> again(Turn turn) {
    const bool changed = turn == Turn::readAgain;
    int& count = changed ? changes_ : replacements_;
    if (++count < (changed ? readingAttempts : walkingAttempts) && !deadline_.passed()) return std::nullopt;
    return changed ? rewrite_->changedFailure() : rewrite_->replacedFailure();
  }

  const ConfigFileStore& store_;
  const ConfigUpdate& update_;
  StoredUpdate& result_;
  const Deadline deadline_;
  const std::string folderPath_;
  LockFiles locks_;
  WalkOutcome folder_{WalkFailure{ENOENT, {}}};
  SeededFile seeded_;
  std::optional<ConfigRewrite> rewrite_;
  int changes_ = 0;
  int replacements_ = 0;
  bool storesText_ = false;
};

}  // namespace

StoredUpdate updateStoredConfigFile(const ConfigFileStore& store, const ConfigUpdate& update) {
  StoredUpdate result;
  try {
    StoredFileUpdate(store, update, result).run();
  } catch (const std::bad_alloc&) {
    result.stored = ConfigError("out of memory", ConfigError::Kind::outOfMemory, Step::set);
  } catch (const std::exception& failure) {
    result.stored = ConfigError(failure.what(), ConfigError::Kind::system, Step::set);
  }
  return result;
}

void removeNewFilesWhenSignalled() { removeHiddenNamesWhenEnded(); }

}  // namespace config_document
