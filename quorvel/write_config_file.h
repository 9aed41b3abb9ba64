#pragma once

#include <string>

#include "config-document/config_document.h"

// Stores document at configPath in its written form, or ends the run with a fatal report
// ("❌ Failed to open file for writing: ..." when the file cannot be opened for writing,
// "❌ Failed to write config file: ..." for every later failure), after which the file
// holds its former text.
//
// The new text is written to a new file in the folder of the file that configPath names
// (a symbolic link is followed and kept), which gets the file's owner, group, permission
// bits and extended attributes (ACLs and security labels among them), is flushed to disk,
// renamed over the file, and the folder is flushed: whoever reads the file, and whatever
// stops the run, finds the former text or the new one, never a mix.
//
// Where that would lose something, the file is written in place instead, as it stands:
// when it has several hard links, when its owner, group or attributes cannot be given to
// a new file, when its folder cannot take a new file, or when it cannot be renamed over
// (a file mounted on its own, another file system). Space is reserved first, so a full
// disk leaves the former text; interrupting signals wait until the text is complete; a
// shorter text leaves no trace of the former one after it. A full disk with room for the
// growth but not for a second copy fails, and does not fall back.
//
// withStaleRemoval: whether this run holds the configuration lock, and may therefore
// remove new files that runs which died left behind.
void writeConfigFile(const config_document::ConfigDocument& document, const std::string& configPath,
                     bool withStaleRemoval);
