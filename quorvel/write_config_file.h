#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "config-document/config_document.h"
#include "config-document/config_update.h"
#include "file_descriptor.h"
#include "replacement_file.h"

// Stores the configuration file's new text. Every failure ends the run with a fatal
// report ("❌ Failed to open file for writing: ..." when the file cannot be opened for
// writing, "❌ Failed to write config file: ..." for every later one), after which the
// file holds its former text.
//
// The new text is written to a new file in the folder of the file that the path names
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
class ConfigRewrite {
 public:
  explicit ConfigRewrite(std::string configPath) : configPath_(std::move(configPath)) {}

  // Opens the file for writing and, where that loses nothing, creates the new file that
  // is to replace it. A file that cannot be opened for writing is reported by
  // storeDocument, after the listing. withStaleRemoval: whether this run holds the
  // configuration lock, and may remove new files that runs which died left behind.
  void prepare(bool withStaleRemoval);

  // Whether a new file is ready to replace the file: its text then goes to sink(), and
  // storeReplacement puts it in place.
  bool replaces() const { return replacing_; }
  config_document::ConfigTextSink& sink() { return sink_; }

  // Removes the new file; call it before a fatal report that ends the run meanwhile.
  void discard() { replacement_.discard(); }

  // Puts the new file, whose text the sink has, in place of the file; reports a write
  // that failed on its way to the sink.
  void storeReplacement();

  // Stores document's written form in place, when no new file replaces the file.
  void storeDocument(const config_document::ConfigDocument& document);

 private:
  // The text of the new file: its length, and a way to give it in pieces, in order.
  struct Text {
    std::size_t size;
    std::function<void(const std::function<void(std::string_view)>&)> write;
  };

  // Where the new file's text goes: written at the end of what is there, the first
  // error kept for storeReplacement to report, so that the listing comes first.
  class Sink : public config_document::ConfigTextSink {
   public:
    void write(std::string_view text) override;
    void truncate(std::size_t size) override;

    int descriptor = -1;
    std::size_t size = 0;
    int error = 0;
  };

  [[noreturn]] void failOpen(const std::string& message);
  [[noreturn]] void failWrite(int errorNumber);
  bool prepareReplacement(bool withStaleRemoval);
  int copyAttributes();
  void writeInPlace(const Text& text);

  const std::string configPath_;
  std::string realPath_;
  FileDescriptor file_;
  int openError_ = 0;        // of opening the file for writing
  bool notRegular_ = false;  // the file is no regular file
  int prepareError_ = 0;     // of preparing the new file, reported after the listing
  struct stat status_ {};
  ReplacementFile replacement_;
  bool replacing_ = false;
  Sink sink_;
};
