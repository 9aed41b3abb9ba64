#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "config_syntax.h"
#include "line_scanner.h"
#include "written_lines.h"

namespace config_document {

// Writes the lines of the written form to its output: section headers, property lines,
// the blank line that ends each section, and the byte-order mark that the file needs
// before its first property where that property's name begins with the bytes of one (the
// next load skips such bytes at the start of the file; a mark before them keeps them part
// of the name). The default section, which has no header, comes first.
//
// The writer holds its output (a reference would cost the pass a load on every line).
// Output is anything with append(std::string_view) and append(first, rest...) for several
// pieces in a row; a property's value may be anything that out.append takes, such as a
// value's bytes still in the file. Both the written form of a whole document and the pass
// that writes a file while it reads it write through this class.
template <typename Output>
class ConfigTextWriter {
 public:
  template <typename... Arguments>
  explicit ConfigTextWriter(Arguments&&... arguments) : out_(std::forward<Arguments>(arguments)...) {}

  Output& output() { return out_; }
  const Output& output() const { return out_; }

  // The header "[name]" of a section other than the default one.
  void sectionHeader(std::string_view name) {
    constexpr char open[] = {sectionHeaderStart};
    constexpr char close[] = {sectionHeaderEnd, '\n'};
    out_.append(std::string_view(open, sizeof open), name, std::string_view(close, sizeof close));
  }

  // The line "name=value", name and value quoted as they need. inDefaultSection tells
  // whether it is a property of the default section.
  void property(bool inDefaultSection, std::string_view name, std::string_view value) {
    property(inDefaultSection, name, value, nameQuoting(name), valueQuoting(value));
  }

  // The same, quoted as given (a caller that knows a name or value to be plain spares the
  // checks).
  template <typename Value>
  void property(bool inDefaultSection, std::string_view name, const Value& value, Quoting nameQuoting,
                Quoting valueQuoting) {
    beforeProperty(inDefaultSection, name);
    out_.append(openingQuote(nameQuoting));
    out_.append(name);
    out_.append(closingQuote(nameQuoting));
    out_.append("=");
    out_.append(openingQuote(valueQuoting));
    out_.append(value);
    out_.append(closingQuote(valueQuoting));
    out_.append("\n");
  }

  // The line "name=value" of a name and value known to be plain.
  void plainProperty(bool inDefaultSection, std::string_view name, std::string_view value) {
    beforeProperty(inDefaultSection, name);
    out_.append(name, "=", value, "\n");
  }

  // The same for a name and value that the line scanner read: copied in
  // blocks of its reach (reading and writing past their ends, which the line source's
  // buffer allows and the room asked for here holds), without a call for each. Only for
  // an Output with reserve(size) and commit(size).
  void scannedPlainProperty(bool inDefaultSection, std::string_view name, std::string_view value) {
    if (inDefaultSection) beforeProperty(true, name);
    char* const start = out_.reserve(2 * lineScannerReach + 2);
    char* out = start;
    copyScannerReach(out, name.data());
    out += name.size();
    *out++ = '=';
    copyScannerReach(out, value.data());
    out += value.size();
    *out++ = '\n';
    out_.commit(static_cast<std::size_t>(out - start));
  }

  // The blank line that ends a section.
  void sectionEnd() { out_.append("\n"); }

  // The default section's properties are written again from its first one (what was
  // written of them is taken back).
  void restartDefaultSection() { wroteDefaultProperty_ = false; }

  // The most that a property's line adds to its name and value: the longest opening and
  // closing quotes (triple quotes, closed after a space) around both, "=", the line end
  // and a byte-order mark before it.
  static constexpr std::size_t mostAroundAProperty =
      2 * (tripleQuote.size() + 1 + tripleQuote.size()) + 2 + utf8ByteOrderMark.size();

 private:
  void beforeProperty(bool inDefaultSection, std::string_view name) {
    if (inDefaultSection && !wroteDefaultProperty_ && isPlainName(name) && byteOrderMarkLength(name) > 0) {
      out_.append(utf8ByteOrderMark);
    }
    wroteDefaultProperty_ = wroteDefaultProperty_ || inDefaultSection;
  }

  Output out_;
  bool wroteDefaultProperty_ = false;
};

}  // namespace config_document
