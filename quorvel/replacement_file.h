#pragma once

#include <string>

#include <sys/types.h>

#include "file_descriptor.h"

// A new file that is to take the place of a target file, created in the target's folder
// so that it can be renamed over it. It is unnamed (O_TMPFILE) where the file system
// allows, so that a run that dies leaves nothing behind, and gets a name only just before
// it is put in place; elsewhere, and for that moment, it has a hidden name of the form
// ".TARGET.quorvel-XXXXXX", which removeStaleReplacements recognises.
//
// Calls give 0 or the errno of what failed. A run that ends on a failure must call
// discard() first: a fatal report ends the process without destructors.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&&) = default;
  ReplacementFile& operator=(ReplacementFile&&) = default;
  ~ReplacementFile() { discard(); }

  // Creates the file beside targetPath with the permission bits mode before the umask.
  int create(const std::string& targetPath, mode_t mode);

  int descriptor() const { return file_.get(); }

  // Gives the complete file the name targetPath when nothing stands there; EEXIST when
  // something does, which is then left as it is.
  int linkTo(const std::string& targetPath);

  // Puts the complete file in place of targetPath in one step: gives it its hidden name,
  // closes it (a failed close can report a lost write) and renames it over targetPath.
  int renameOver(const std::string& targetPath);

  // Removes the file's hidden name, if it has one; an unnamed file goes with its
  // descriptor.
  void discard();

  // The descriptor, for a caller that keeps the file open after it is in place.
  FileDescriptor takeDescriptor() { return std::move(file_); }

 private:
  // Gives an unnamed file its hidden name.
  int giveHiddenName();
  int linkDescriptorAt(const std::string& path) const;

  FileDescriptor file_;
  std::string hiddenPrefix_;  // the folder and ".TARGET.quorvel-"
  std::string hiddenPath_;    // the hidden name while the file has one
};

// Removes the files of ReplacementFile's hidden form for targetPath that runs which died
// left in its folder. Call only while no other run can be writing one, that is under the
// configuration lock. Nothing of another form is touched.
void removeStaleReplacements(const std::string& targetPath);
