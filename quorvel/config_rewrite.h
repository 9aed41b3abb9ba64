#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "config-document/config_update.h"
#include "deadline.h"
#include "file_descriptor.h"
#include "held_output.h"
#include "path_walk.h"
#include "replacement_file.h"
#include "run_failure.h"

// Stores the configuration file's new text, through the descriptors of a resolved path
// alone. After every failure (of the stage openForWriting when the file cannot be opened
// for writing, of write for every later one) the file holds its former text; a failure
// to flush the folder after the new text is in place says so.
//
// The new text is written to a new file in the folder of the file that was read (a
// symbolic link is followed and kept), which then gets the file's owner and group, its
// extended attributes (ACLs, security labels and capabilities among them, and none that
// the file lacked) and its permission bits, is flushed to disk and renamed over the file
// if the name still holds the file that was read (else nothing is stored, and the run
// fails); the folder is then flushed. Whoever reads the file, and whatever stops the
// run, finds the former text or the new one, never a mix.
//
// Where that would lose something, the complete new text is copied over the file in
// place instead: when it has several hard links, when its owner, group or attributes
// cannot be given to a new file, when its folder cannot take a new file, or when it
// cannot be renamed over (a file mounted on its own, another file system). The text then
// gathers in an unnamed file first. Space is reserved before the copy, so a full disk
// leaves the former text; every signal that can be held back waits until the text is
// complete, and nothing is allocated meanwhile; what stands after the new text at that
// moment is covered and cut off, and under a file-size limit cut off alone.
class ConfigRewrite {
 public:
  // Waits for what other processes hold end at deadline.
  ConfigRewrite(std::string configPath, ResolvedPath file, const Deadline& deadline)
      : configPath_(std::move(configPath)), file_(std::move(file)), deadline_(deadline) {}

  // Opens the file, which exists, for reading and, where the user may, for writing. Fails
  // in the stage load when it cannot be read ("open PATH: reason", "open PATH: not a
  // regular file"); a file that cannot be opened for writing is reported by store(),
  // after the listing.
  Outcome<> open();

  // Takes turns with runs that cannot take the lock file (lockFileHeld tells whether this
  // one did): where this run has no lock file, or another user may write the file and so
  // run on it without one, an exclusive lock on the opened file itself, which then waits,
  // like the lock file, in output until the listing is written. False when the name no
  // longer holds that file (another run replaced it meanwhile): walk to it and open it
  // again. Fails when the lock is held past the deadline.
  Outcome<bool> takeTurns(bool lockFileHeld, HeldOutput& output);

  // The file, open for reading at its start.
  int descriptor() const { return opened_.get(); }

  // Where the new text goes.
  config_document::ConfigTextSink& sink() { return sink_; }

  // Puts the new text, which the sink has, in place of the file's; fails with a write that
  // failed on its way to the sink too. A new text that is the former one to the byte is not
  // stored at all: the file keeps its inode, times and attributes.
  Outcome<> store();

 private:
  // Where the new text goes. As long as it is the former text to the byte, it is only
  // compared with the file; at the first difference, a file for the new text is made
  // and given the equal part, and the rest is written to it. The first error is kept for
  // store to report.
  class Sink : public config_document::ConfigTextSink {
   public:
    explicit Sink(ConfigRewrite& rewrite) : rewrite_(rewrite) {}
    void write(std::string_view text) override;

    // Whether the whole text written is the former text.
    bool unchanged() const;
    // Makes the file for the new text, if the text written so far is the former text's
    // start, and gives it that start.
    void startNewText();

    int descriptor = -1;  // of the new text, once it differs; none for a file that cannot be written
    std::size_t size = 0;
    int error = 0;

   private:
    // Whether text is what the former text holds from size on.
    bool sameAsFormer(std::string_view text);

    ConfigRewrite& rewrite_;
    bool same_ = true;                // what is written so far is the start of the former text
    std::unique_ptr<char[]> former_;  // a piece of the former text, to compare with
    std::size_t formerCapacity_ = 0;
  };

  RunFailure writeFailure(int errorNumber) const;
  // The name no longer holds the file that was read: another program replaced or removed
  // it, and the new text, made from the former one, is not stored.
  RunFailure replacedFailure() const;
  // Makes the file for a new text: a new file beside the file where that loses nothing,
  // else an unnamed one whose text is copied over the file in place. Its descriptor, or
  // -1 with the errno in error.
  int makeNewTextFile(int& error);
  Outcome<> storeReplacement();
  int giveAttributes(int to);
  bool nameHoldsFile() const;
  Outcome<> copyInPlace(int source, std::size_t size);

  const std::string configPath_;
  ResolvedPath file_;
  const Deadline& deadline_;
  FileDescriptor opened_;
  struct stat status_ {};
  int openError_ = 0;        // of opening the file for writing
  bool soleWriter_ = false;  // no run of another user, which takes no lock file, may be writing
  ReplacementFile replacement_;
  FileDescriptor gathered_;  // the unnamed file of a text to be copied in place
  bool replacing_ = false;
  Sink sink_{*this};
};
