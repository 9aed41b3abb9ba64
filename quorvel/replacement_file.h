#pragma once

#include <cerrno>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "file_descriptor.h"

using support::FileDescriptor;

// A new file that is to take the place of a target file, created in the target's folder
// (held by a descriptor, so that nothing is looked up by path again) so that it can be
// renamed over it. It is unnamed (O_TMPFILE) where the file system allows, so that a run
// that dies leaves nothing behind, and gets a name only just before it is put in place;
// elsewhere, and for that moment, it has a hidden name of the form
// ".TARGET.quorvel-XXXXXX" (for a target whose name is too long for that, its first
// bytes and a hash of the whole name stand for TARGET), which removeStaleReplacements
// recognises.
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

  int descriptor() const { return file_.get(); }

  // Gives the complete file the name targetName when nothing stands there; EEXIST when
  // something does, which is then left as it is.
  int linkTo(const std::string& targetName);

  // Puts the complete file in place of targetName in one step: gives it its hidden name,
  // closes it (a failed close can report a lost write) and renames it over targetName.
  // Before the rename, stillThere is asked whether the name still holds the file that the
  // new one replaces; ESTALE when it does not, and nothing is renamed.
  template <typename StillThere>
  int renameOver(const std::string& targetName, StillThere stillThere) {
    if (const int named = giveHiddenName(); named != 0) return named;
    if (::close(file_.release()) != 0) return errno;
    if (!stillThere()) return ESTALE;
    return renameHidden(targetName);
  }

  // Swaps the complete file, which stays open, with what stands at targetName in one
  // step: the file then stands at targetName, and what stood there has the file's hidden
  // name (hiddenName()) until discard() removes it. EINVAL where the file system cannot
  // swap names.
  int exchangeWith(const std::string& targetName);

  // The hidden name, or empty text while the file has none.
  const std::string& hiddenName() const { return hiddenName_; }

  // Removes the file's hidden name, if it has one; an unnamed file goes with its
  // descriptor.
  void discard();

  // The descriptor, for a caller that keeps the file open after it is in place.
  FileDescriptor takeDescriptor() { return std::move(file_); }

 private:
  // Gives an unnamed file its hidden name.
  int giveHiddenName();
  int linkDescriptorAt(const std::string& name) const;
  int renameHidden(const std::string& targetName);

  FileDescriptor folder_;
  FileDescriptor file_;
  std::string hiddenPrefix_;  // ".TARGET.quorvel-"
  std::string hiddenName_;    // the hidden name while the file has one
};

// Removes the files of ReplacementFile's hidden form for targetName that runs which died
// left in folder. Call only while no other run can be writing one, that is under the
// configuration lock. Nothing of another form is touched.
void removeStaleReplacements(int folder, const std::string& targetName);
