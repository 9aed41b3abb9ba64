#pragma once

#include <string>

#include "config-document/config_result.h"
#include "deadline.h"
#include "file_descriptor.h"
#include "path_walk.h"

namespace config_document {

using support::Deadline;

// The configuration file that seeding made, and the two files it opened, which a run that
// seeds keeps open until it ends and then closes in the reverse order of their opening
// (members go in the reverse order of their declaration).
struct SeededFile {
  FileDescriptor templateFile;
  FileDescriptor configFile;
  ResolvedPath where;    // the file that now stands at the name, walked from its folder
  bool created = false;  // whether this copy got the name, rather than another run's
};

// Creates the configuration file, which is missing at place (or cannot be reached there:
// its failure), as a byte-for-byte copy of the template at templatePath, with the
// permission bits of a new file, never more open than the template's and always readable
// and writable by the owner.
//
// The template's path is walked as resolvePath does to copy content, and refused where
// another user than root and the effective user could have written it or steered the way
// to it. The copy is written to a new file in place's folder that gets its name only
// once it is complete and on disk, and never over a file that stands there: a failed
// copy leaves no partial configuration file behind, and a copy that another run put in
// place meanwhile is kept (this run's copy is then dropped, and created is false). A
// symbolic link whose target is missing is kept, and the copy is created at its target.
//
// Fails when the template cannot be opened, the copy cannot be created or named, or a
// read or write of the copy fails (configPath names the configuration file in messages),
// and when the walk to the file that then stands there is refused.
ConfigResult<SeededFile> seedConfigFile(const std::string& templatePath, const std::string& configPath,
                                        const WalkOutcome& place, const Deadline& deadline);

}  // namespace config_document
