#pragma once

#include <string>

#include "deadline.h"
#include "file_descriptor.h"
#include "safe_path.h"

// The files that seeding opened; both stay open until the end of the run, and close in
// the reverse order of their opening (members go in reverse order of declaration).
struct SeededConfigFiles {
  FileDescriptor templateFile;
  FileDescriptor configFile;
};

// Creates the configuration file, which configFile locates and which is missing there, as
// a byte-for-byte copy of the template at templatePath, with the template's permission
// bits less the umask, and has the seeding notice printed once the lock is released. On
// return, configFile holds the new file (or the one that another run put there meanwhile).
//
// The template's path is walked as resolvePath does to copy content, and refused where
// another user than root and the effective user could have written it or steered the way
// to it. The copy is written to a new file in configFile's folder that gets its name
// only once it is complete and on disk, and never over a file that stands there: a
// failed copy leaves no partial configuration file behind, and a copy that another run
// put in place meanwhile is kept (this run's copy is then dropped, and no notice is
// printed). A symbolic link whose target is missing is kept, and the copy is created at
// its target.
//
// Ends the run with a fatal report when the template cannot be opened, the copy cannot
// be created or named, or a read or write of the copy fails. configPath names the
// configuration file in messages.
SeededConfigFiles seedConfigFile(const std::string& templatePath, const std::string& configPath,
                                 ResolvedPath& configFile, const Deadline& deadline);
