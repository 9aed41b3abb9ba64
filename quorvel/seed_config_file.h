#pragma once

#include <string>

#include "file_descriptor.h"

// The files that seeding opened; both stay open until the end of the run, and close in
// the reverse order of their opening (members go in reverse order of declaration).
struct SeededConfigFiles {
  FileDescriptor templateFile;
  FileDescriptor configFile;
};

// Creates configPath as a byte-for-byte copy of templatePath, with the permission bits
// 0666 before the umask, and prints the seeding notice.
//
// The copy is written to a new file in configPath's directory that gets the name
// configPath only once it is complete and on disk, and never over a file that stands
// there: a failed copy leaves no partial configuration file behind, and a copy that
// another run put in place meanwhile is kept (this run's copy is then dropped, and no
// notice is printed). A symbolic link at configPath whose target is missing is kept, and
// the copy is created at its target.
//
// Ends the run with a fatal report when the template cannot be opened, the copy cannot
// be created or named, or a read or write of the copy fails.
SeededConfigFiles seedConfigFile(const std::string& templatePath, const std::string& configPath);
