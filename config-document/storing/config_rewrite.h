#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "config-document/config_result.h"
#include "config-document/config_update.h"
#include "deadline.h"
#include "file_descriptor.h"
#include "path_walk.h"
#include "replacement_file.h"

namespace config_document {

using support::Deadline;

// Stores the configuration file's new text, through the descriptors of a resolved path
// alone, and only over the text that was read. After every failure (of the stage
// openForWriting when the file cannot be opened for writing, of write for every later
// one) the file holds its former text, or what another program put there; a failure to
// flush the folder after the new text is in place says so.
//
// The file is opened for reading only, and read under a read lock (file_locks.h); a run
// whose new text is the former one to the byte stores nothing and never opens it for
// writing. A run that stores opens it for writing and takes its write lock, then checks
// that the name still holds the file it read, in the state it had when it was read
// (sameState); otherwise the run reads the file again. A file that changed while it was
// read is read again as well. A text written in place always leaves the file in another
// state than the one its writer read, so that no run takes it for the text it read.
//
// The new text is written to a new file in the folder of the file that was read (a
// symbolic link is followed and kept), which then gets the file's owner and group, its
// extended attributes (ACLs, security labels and capabilities among them, and none that
// the file lacked) and its permission bits, is flushed to disk and swapped with the file
// in one step; what the swap displaced must be the file that was read, unchanged, or the
// two are swapped back, the other program's file is kept and the run fails. The former
// file is then removed and the folder flushed. Whoever reads the file, and whatever stops
// the run, finds the former text or the new one, never a mix.
//
// Where that would lose something, the complete new text is copied over the file in
// place instead: when it has several hard links, when its owner, group or attributes
// cannot be given to a new file, when its folder cannot take a new file (or is
// append-only), or when it cannot be renamed over (a file mounted on its own, another
// file system). The text then gathers in an unnamed file first. Space is reserved before
// the copy, or where the file system cannot reserve it, the file first grows by the part
// of the new text beyond its former end, so that a full disk leaves the former text; every
// signal that can be blocked waits until the text is complete, and nothing is allocated
// meanwhile; what stands after the new text at that moment is covered and cut off, and
// under a file-size limit cut off alone. A name that no longer holds the file afterwards
// fails the run: the text is not where it was to be.
class ConfigRewrite {
 public:
  // Waits for what other processes hold end at deadline.
  ConfigRewrite(std::string configPath, ResolvedPath file, const Deadline& deadline)
      : configPath_(std::move(configPath)), file_(std::move(file)), deadline_(deadline) {}

  // What a run does next once it has made its new text, or has its lock.
  enum class Turn {
    store,      // store the text
    readAgain,  // the file changed: read it again
    walkAgain,  // the name holds another file now: walk to it and read that
  };

  // Opens the file, which exists, for reading, and takes its read lock; or, for a run that
  // found it changed before (lockedForWriting), opens it for writing too and takes its
  // write lock at once, so that other runs cannot change it again before this one is
  // done (walkAgain when the name no longer holds it then). Fails in the stage load when
  // it cannot be read ("open PATH: reason", "open PATH: not a regular file"), in the stage
  // lock when another process holds the lock past the deadline; a file that the user
  // could not open for writing is reported by store(), after the listing.
  ConfigResult<Turn> open(bool lockedForWriting);

  // The file, open for reading at its start.
  int descriptor() const { return opened_.get(); }

  // Where the new text goes.
  config_document::ConfigTextSink& sink() { return sink_; }

  // Ends the read, and gives up the read lock: whether the file changed while it was read.
  // It is then to be read again.
  bool changedWhileRead();

  // Once the new text is made: for a text to be stored, opens the file for writing, takes
  // its write lock, and checks that it is still the file that was read, in the state it
  // was read in. Fails (replacedFailure) where the file that was read has no name left: a
  // file bound into this mount namespace that another one replaced. A run removes the new
  // files that runs which died left behind. The write lock goes with this rewrite, or once
  // a text written in place is complete. Fails when the lock is held past the deadline.
  ConfigResult<Turn> takeTurn();

  // Puts the new text, which the sink has, in place of the file's; fails with a write that
  // failed on its way to the sink too. A new text that is the former one to the byte is not
  // stored at all: the file keeps its inode, times and attributes. False when nothing was
  // stored because the file changed or was replaced before the new text could take its
  // place: it is to be read again.
  ConfigResult<bool> store();

  // The failure of a run whose file another program changed again and again as it was
  // read, or changed after it was read.
  ConfigError changedFailure() const;

  // Whether the new text differs from the former one: it is to be stored.
  bool storesText() const { return !sink_.unchanged(); }
  // The name no longer holds the file that was read: another program replaced or removed
  // it, and the new text, made from the former one, is not stored.
  ConfigError replacedFailure() const;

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

  // The lock that the read is made under (see open).
  ConfigResult<Turn> lockForReading(bool lockedForWriting);
  ConfigError writeFailure(int errorNumber) const;
  // Makes the file for a new text: a new file beside the file where that loses nothing,
  // else an unnamed one whose text is copied over the file in place. Its descriptor, or
  // -1 with the errno in error.
  int makeNewTextFile(int& error);
  ConfigResult<bool> storeReplacement();
  // Swaps the new file, complete and closed, with the file, and checks what the swap
  // displaced; the former file is then removed. Signals wait meanwhile.
  ConfigResult<bool> exchangeReplacement();
  int giveAttributes(int to);
  // Takes the write lock that waits for readers too, for a text that readers could find
  // half written, unless held already; whether it is held.
  ConfigResult<bool> lockOutReaders();
  bool nameHoldsFile() const;
  // Whether the file open for writing is still in the state in which it was read.
  bool unchangedSinceRead() const;
  ConfigResult<bool> copyInPlace(int source, std::size_t size);
  int writeInPlace(int source, std::size_t size);
  // Makes the file's state differ from the one it was read in, where the clock left its
  // times the same; waits, at most a few seconds, for the clock to move on.
  void markChanged(int file) const;

  const std::string configPath_;
  ResolvedPath file_;
  const Deadline& deadline_;
  FileDescriptor opened_;          // for reading
  FileDescriptor writable_;        // for writing, once the text is to be stored; holds the lock
  bool readersLockedOut_ = false;  // whether writable_'s write lock keeps readers out too
  struct stat status_ {};          // of the file when it was opened
  int openError_ = 0;              // with which opening the file for writing fails
  ReplacementFile replacement_;
  FileDescriptor newFile_;   // the new file once closed by replacement_, locked
  FileDescriptor gathered_;  // the unnamed file of a text to be copied in place
  bool replacing_ = false;
  Sink sink_{*this};
};

}  // namespace config_document
