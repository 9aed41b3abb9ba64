#pragma once

#include <string>

// The folder part of path: "/etc/default" for "/etc/default/ovrin", "/" for "/ovrin",
// "." for a bare name.
std::string directoryOf(const std::string& path);

// The last part of path: "ovrin" for "/etc/default/ovrin".
std::string baseNameOf(const std::string& path);

// The path at the end of the chain of symbolic links that starts at path (path itself when
// no link stands there). The chain is followed whether or not its last target exists, and
// at most 40 links deep; a link that cannot be read ends it.
std::string followLinks(const std::string& path);
