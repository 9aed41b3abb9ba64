#pragma once

#include <cerrno>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "file_descriptor.h"

namespace config_document {

using support::FileDescriptor;

// A new file that is to take the place of a target file, created in the target's folder
// (held by a descriptor, so that nothing is looked up by path again) so that it can be
// renamed over it. It is unnamed (O_TMPFILE) where the file system allows, so that a run
// that dies leaves nothing behind, and gets a name only just before it is put in place;
// elsewhere, and from then on, it has a hidden name of the form ".TARGET.quorvel-XXXXXX"
// (for a target whose name is too long for that, its first bytes and a hash of the whole
// name stand for TARGET), which removeStaleReplacements recognises; it is locked until it
// is in place, so that no run takes it for one left behind. A run ended by
// SIGHUP, SIGINT or SIGTERM removes the hidden names it made (removeHiddenNamesWhenEnded).
//
// Calls give 0 or the errno of what failed. A file that is not put in place goes when its
// ReplacementFile does, or with discard().
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ~ReplacementFile() { discard(); }

  // Creates the file in folder, beside targetName, with the permission bits mode before
  // the umask.
  int create(int folder, const std::string& targetName, mode_t mode);

  // The file, open for reading and writing; another one after name() where the file had
  // to be copied to get a name.
  int descriptor() const { return file_.get(); }

  // Gives the file its hidden name, where it has none yet. Where a file cannot be linked
  // by its descriptor (before Linux 6.10, only with CAP_DAC_READ_SEARCH or through
  // /proc), its text and permission bits are copied into a new file of that name, which
  // is flushed to disk and takes its place.
  int name();

  // Closes the file, reporting a failed close (which can report a lost write).
  int close();

  // Gives the complete file the name targetName when nothing stands there; EEXIST when
  // something does, which is then left as it is.
  int linkTo(const std::string& targetName);

  // Swaps the complete file, named first where it has no name, with what stands at
  // targetName in one step: the file then stands at targetName, and what stood there has
  // the file's hidden name (hiddenName()), until discard() removes it or a second call
  // swaps the two back. EINVAL where the file system cannot swap names.
  int exchangeWith(const std::string& targetName);

  // Renames the complete file, which has its hidden name, over targetName.
  int renameOver(const std::string& targetName);

  // The hidden name, or empty text while the file has none.
  const std::string& hiddenName() const { return hiddenName_; }

  // Removes the file's hidden name, if it has one; an unnamed file goes with its
  // descriptor.
  void discard();

  // Leaves what has the hidden name as it is, for good.
  void keepHiddenName() { clearHiddenName(); }

  // Keeps what has the hidden name for good, renamed where it can be to that name and
  // "-kept", which no run takes for a file left behind; gives the name it has.
  std::string keepAside();

  // The descriptor, for a caller that keeps the file open after it is in place.
  FileDescriptor takeDescriptor() { return std::move(file_); }

 private:
  int linkDescriptorAt(const std::string& name) const;
  // Creates a file of a new hidden name, locked, into file.
  int createNamed(mode_t mode, FileDescriptor& file);
  int placeAt(const std::string& targetName);
  // Copies the unnamed file into a new file of a hidden name, which takes its place.
  int giveNamedCopy();
  void setHiddenName(std::string name);
  void clearHiddenName();

  FileDescriptor folder_;
  FileDescriptor file_;
  std::string hiddenPrefix_;  // ".TARGET.quorvel-"
  std::string hiddenName_;    // the hidden name while the file has one
  int pendingSlot_ = -1;      // where the hidden name waits to be removed on a signal
};

// Removes the files of ReplacementFile's hidden form for targetName that runs which died
// left in folder, but for the run's own (kept): those that no process holds locked (a
// ReplacementFile holds a write lock on its file from when it is made until it is in
// place). Nothing of another form is touched.
void removeStaleReplacements(int folder, const std::string& targetName, const std::string& kept);

// Makes SIGHUP, SIGINT and SIGTERM, where they would end the run, first remove the hidden
// names that ReplacementFile made and not yet gave up; the run then ends by the signal
// as it would have.
void removeHiddenNamesWhenEnded();

}  // namespace config_document
