#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "config-document/config_listing.h"
#include "config-document/config_result.h"
#include "config-document/config_update.h"

namespace config_document {

// Where a configuration file is stored, and what is shared with other programs that
// store it.
struct ConfigFileStore {
  explicit ConfigFileStore(std::string filePath, std::string templateFilePath = {}, std::string lockFileName = {},
                           std::chrono::seconds wait = std::chrono::seconds{15})
      : path(std::move(filePath)),
        templatePath(std::move(templateFilePath)),
        lockName(std::move(lockFileName)),
        waitLimit(wait) {}

  std::string path;                // the configuration file, an absolute path
  std::string templatePath;        // a missing file is first made as a copy of this one; empty:
                                   // a missing file is a failure (ConfigError::Kind::notFound)
  std::string lockName;            // the lock file in the file's folder that root's updates take
                                   // turns on (".NAME.lock"); empty: none
  std::chrono::seconds waitLimit;  // how long an update waits, in all, for what other
                                   // processes hold: the locks, a lease on the file
};

// What an update of a stored file did.
struct StoredUpdate {
  // Whether the file was missing and this update made it from the template.
  bool createdFromTemplate = false;
  // The listing of the updated section (ConfigListing), once the file was read and the
  // value set: also when storing the new text failed afterwards.
  std::optional<ConfigListing> listing;
  // Success, or why the file does not hold the new text: it then holds its former text,
  // or what another program put there.
  ConfigResult<void> stored;
};

// Sets one property in the configuration file at store.path and stores the file in its
// written form, as one update among any number of others at the same moment, by this
// library or by other programs:
//
// - The path is walked once, one entry at a time, and refused where a user other than
//   root and the effective user could steer it to another file (Kind::unsafePath); from
//   then on only descriptors are used.
// - Root's updates take turns on store.lockName, which only root can open; every update
//   that stores a text also locks the file itself, whoever runs it and in whichever
//   mount namespace, and reads the text under a read lock.
// - A missing file is made from store.templatePath, complete, before it gets its name.
// - A file that another program changed or replaced while it was read, or before the new
//   text could be stored, is read again; the new text is only ever stored over the text
//   that was read (else Kind::changedByAnotherProgram).
// - An update that leaves the text as it was stores nothing, and does not even open the
//   file for writing.
// - The new text goes to a new file beside the file, with its owner, group, permission
//   bits and extended attributes, flushed and swapped with it in one step; where that
//   would lose something (hard links, attributes that cannot be given, a folder that takes
//   no new file) it is copied over the file in place, with the space it needs reserved
//   first. Whoever reads the file, and whatever stops the process (a signal, a power
//   cut), finds the former text or the new one, never a mix.
//
// Signals that can be blocked wait while the file is being replaced or written in
// place. Nothing is printed, and the process is never ended.
StoredUpdate updateStoredConfigFile(const ConfigFileStore& store, const ConfigUpdate& update);

// Makes SIGHUP, SIGINT and SIGTERM, where they would end the process, first remove the
// new files that updateStoredConfigFile gave a hidden name and has not yet put in place;
// the process then ends by the signal as it would have. For a program that leaves those
// signals at their default action; call it once, before any thread is started.
void removeNewFilesWhenSignalled();

}  // namespace config_document
