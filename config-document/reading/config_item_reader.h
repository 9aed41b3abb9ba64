#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "config-document/config_result.h"
#include "config_line_source.h"
#include "line_meaning.h"
#include "long_line_faults.h"

namespace config_document {

// One item of a configuration file: a section header or a property line (with the
// further lines of its value), in the order of the file.
struct ConfigItem {
  enum class Kind { section, property, end };
  Kind kind = Kind::end;
  std::string_view name;    // the section's or the property's name, never empty
  std::string_view value;   // a property's value
  bool numbered = false;    // name is "#N", for a property named "-"
  bool plainName = false;   // the name stood unquoted before the delimiter, so the
                            // written form writes it as it stands
  bool plainValue = false;  // the written form writes the value as it stands (unquoted
                            // on its line, without a line end, "#", ";", white space at
                            // either end, a final backslash or three leading quotes; or
                            // a scanned value in surrounding quotes with no special byte
                            // inside and no white space at either end); when false, the
                            // written form decides
  bool builtName = false;   // name is the reader's own text (a numbered "-", or a name
                            // kept while the lines of its value were read)
  bool builtValue = false;  // value is the reader's own text (a quoted value over several
                            // lines, or a continued value)
  bool scanned = false;     // the line scanner read the line: name and value are views of
                            // it with lineScannerReach readable bytes from their starts

  // A value left in the file (ConfigItemReader::Values::longInFile): its bytes are there,
  // inFile.size of them from inFile.offset, and value is a stand-in, a short text that the
  // written form writes the same way (as it stands or in the same quotes).
  struct BytesInFile {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  bool valueInFile = false;
  BytesInFile inFile;
};

// Reads the items of the configuration syntax (described once, at loadConfigDocument)
// from a line source, one at a time: section headers and properties, comments and blank
// lines skipped. Names and values are views of the lines, valid as long as the line source keeps them,
// or of the reader's own text (builtName, builtValue, and the stand-in of a value left in
// the file), valid until the next call unless taken. Fails with the first error of the syntax, of the line source,
// "empty section name" or "error creating new key: empty key name". A line longer than
// the line source's buffer (for lines valid until the next read) that fails with a
// message that quotes it is found to fail in one pass over it, and never held whole.
class ConfigItemReader {
 public:
  explicit ConfigItemReader(ConfigLineSource& lines) : lines_(lines) {}

  // What next() makes of a property's value: read; read, but a plain value on a line
  // longer than the line source's buffer left in the file (see ConfigItem), so that
  // memory stays at the buffer's size; or for a caller that wants the names alone,
  // possibly left empty: an unquoted value on one line is not searched for an inline
  // comment nor unquoted, and a long one is passed over. A value over several lines is
  // read either way, since the next item begins where it ends. With longInFile and
  // namesOnly, a comment line longer than the buffer is passed over in pieces too.
  enum class Values { read, longInFile, namesOnly };

  // Reads the next item into item: of kind end when no more are left.
  ConfigResult<void> next(ConfigItem& item, Values values = Values::read);

  // The reader's own text of the last item's name or value, for a caller that keeps it.
  std::string takeBuiltName() { return std::exchange(builtName_, {}); }
  std::string takeBuiltValue() { return std::exchange(builtValue_, {}); }

  // Reads again from a position of the line source (ConfigLineSource::offset) just after
  // a section header: "-" names are numbered from 1 again.
  ConfigResult<void> seekAfterHeader(std::size_t offset);

  // Where the reader stands, for a caller that reads on and comes back: the line source's
  // position and the number of the next "-" name.
  struct Mark {
    std::size_t offset = 0;
    long long nextNumber = 1;
  };
  Mark mark() const { return {lines_.offset(), nextAutoNumber_}; }
  ConfigResult<void> seek(const Mark& mark) {
    nextAutoNumber_ = mark.nextNumber;
    return lines_.seek(mark.offset);
  }

 private:
  static void readPlainProperty(const char* line, const PlainLine& plain, ConfigItem& item);
  void readPlainHeader(const char* line, const PlainLine& plain, ConfigItem& item);
  ConfigResult<std::string_view> readLine(Values values, ConfigItem& item, bool& itemRead);
  enum class LongLine { item, passedOver, readWhole };
  ConfigResult<LongLine> readLongLine(std::string_view start, const Mark& lineStart, ConfigItem& item, Values values);
  ConfigResult<LongLine> failureOfLongLine(LongLineFaults& faults);
  void setPropertyName(std::string_view name, bool quoted, ConfigItem& item);
  ConfigResult<ConfigItem> readSectionHeader(std::string_view line, const LineMeaning& meaning);
  ConfigResult<ConfigItem> readPropertyLine(std::string_view line, const LineMeaning& meaning, Values values);
  ConfigResult<std::string_view> readValue(std::string_view valueText, ConfigItem& item, Values values);

  // Makes the item's name the reader's own text before more lines are read, which may
  // take the place of the line it is a view of.
  void keepNameWhileReading(ConfigItem& item) {
    if (item.builtName) return;
    builtName_.assign(item.name);
    item.name = builtName_;
    item.builtName = true;
  }

  ConfigError located(const ConfigError& error) const;

  ConfigLineSource& lines_;
  std::size_t lineStart_ = 0;  // where the line read last by readLine begins
  long long nextAutoNumber_ = 1;
  std::string builtName_;
  std::string builtValue_;
  std::string standIn_;  // of a value left in the file
};

}  // namespace config_document
