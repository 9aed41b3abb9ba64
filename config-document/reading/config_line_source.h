#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config-document/config_result.h"
#include "line_scanner.h"
#include "page_memory.h"

namespace config_document {

// How long the lines that a line source gives stay valid.
enum class LineLifetime {
  // For as long as the blocks are kept (takeBlocks): the bytes are read into blocks that
  // never move, the first of them the size of the whole file when that is known.
  keptBlocks,
  // Until the next read: one buffer of a fixed size is reused, and grows only for a line
  // longer than it, so memory does not grow with the file.
  untilNextRead,
};

// The lines of an open file, or of a text, read from front to back. A line that does not
// fit in the buffer is carried into a larger one, unless it is given in part
// (readLineOrStart). A line is every byte up to and including the next line feed, and may
// be of any length.
class ConfigLineSource {
 public:
  // Reads the file open at descriptor from its start, whatever the descriptor's position,
  // which is left as it is; the descriptor stays owned by the caller, and path names it in
  // messages.
  // Like the buffers' memory, a file whose positions a std::size_t cannot hold (4 GiB or
  // more on a 32-bit machine) throws std::bad_alloc, when it is opened or as it grows.
  // Lines valid until the next read pass through a buffer of bufferSize bytes (at least
  // 4 KiB, and no more than the file needs). By default it is small enough to stay in a
  // core's own cache beside what a reader writes: the bytes that a read leaves there are
  // read from the cache (a buffer of 256 KiB made a run over 1 MiB a tenth slower).
  // scanner reads plain lines (readPlainLine): the fastest this machine runs, unless a
  // test chooses another.
  ConfigLineSource(int descriptor, std::string path, LineLifetime lifetime = LineLifetime::keptBlocks,
                   std::size_t bufferSize = std::size_t{64} * 1024, LineScanner scanner = fastestLineScanner());

  // Gives the lines of a copy of text, which takes the place of the file's content.
  explicit ConfigLineSource(std::string_view text, LineScanner scanner = fastestLineScanner());

  // Skips a byte-order mark (EF BB BF, FE FF or FF FE) at the very start of the file.
  // Call once, before the first line. A read failure gives "BOM: read PATH: reason".
  ConfigResult<void> skipByteOrderMark();

  // The next line, line feed included. When no line feed is left it gives the remaining
  // bytes (possibly none) and sets atEnd(); from then on every call gives empty text. A
  // failed read gives "read PATH: reason".
  ConfigResult<std::string_view> readLine();

  // What readLineOrStart gives: a whole line, or the start of a longer one.
  struct LineStart {
    std::string_view text;
    bool whole = true;
  };

  // readLine, but for lines valid until the next read that do not fit in the buffer:
  // those are given in part, as many of their first bytes as the buffer holds (whole
  // false), and the rest is left for passOverRestOfLine, so that memory stays at the
  // buffer's size.
  ConfigResult<LineStart> readLineOrStart();

  // Takes the rest of the line whose start readLineOrStart gave, handing its bytes to
  // visit in consecutive pieces, the line feed left out. A failed read gives
  // "read PATH: reason".
  ConfigResult<void> passOverRestOfLine(const std::function<void(std::string_view)>& visit);

  // Reads size bytes of the file from offset on into out, for a caller that reads part
  // of a line given in part again (so only of a file). Fails with "read PATH: reason", or
  // "read PATH: the file ends before its bytes read earlier" where the file got shorter.
  ConfigResult<void> readAt(std::size_t offset, char* out, std::size_t size) const;

  // The next line, when the line scanner reads it to the end among the bytes read so far
  // (see PlainLine): it is given, its first byte at start. Any other line is left for
  // readLine, and notPlain given.
  PlainLine readPlainLine(const char*& start) {
    const PlainLine plain = peekPlainLine(start);
    if (plain.kind != PlainLine::Kind::notPlain) begin_ += plain.length;
    return plain;
  }

  // readPlainLine, but the line is not taken: skipPlainLine takes it, else it is read
  // again by the next call.
  [[gnu::always_inline]] PlainLine peekPlainLine(const char*& start) {
    if (atEnd_) return {};
    start = block_ + begin_;
    return scanPlainLine(start, end_ - begin_, scanner_, window_);
  }
  // The same for a caller's loop that chose scanner() when it was built.
  template <LineScanner scanner>
  [[gnu::always_inline]] PlainLine peekPlainLineWith(const char*& start) {
    if (atEnd_) return {};
    start = block_ + begin_;
    return scanPlainLineWith<scanner>(start, end_ - begin_, window_);
  }
  LineScanner scanner() const { return scanner_; }
  void skipPlainLine(const PlainLine& plain) { begin_ += plain.length; }

  bool atEnd() const { return atEnd_; }

  // The position in the file (or the text) of the first byte not yet given as a line.
  std::size_t offset() const { return offset_ - (end_ - begin_); }

  // Goes to a position that offset() gave, so that the lines from there are read
  // (again): from the buffer where it still holds them, else from the file.
  ConfigResult<void> seek(std::size_t offset);

  // Hands every byte of the input to visit in consecutive pieces, each with the position
  // of its first byte, from the start (or from just after a byte-order mark already
  // skipped), giving no line: first the bytes read so far and as many more as the buffer
  // holds, then the rest of a larger file, read into a buffer of its own and passed over
  // once. A failed read gives "read PATH: reason".
  ConfigResult<void> visitBytes(const std::function<void(std::string_view, std::size_t)>& visit);

  // The number of the line that begins at a position offset() gave, counted from 1,
  // from the line feeds before it; 0 where the file cannot be read again to count them,
  // or no longer reaches the line. For a failure's report: it reads the text before the
  // line once more.
  std::size_t lineNumberAt(std::size_t offset) const;

  // The blocks that hold every line given so far.
  std::vector<PageMemory> takeBlocks() { return std::move(blocks_); }

 private:
  // Reads more of the file after the unread bytes, first making room: moving them to a
  // new, larger block when the current one is full, or, for lines valid until the next
  // read, to the front of the buffer when they fill no more than half of it. Sets
  // fileExhausted_ at the end of file.
  ConfigResult<void> fill();

  // Reads the file from `from` on, up to upTo or its end, into buffer piece by piece,
  // handing each to visit with its position; gives 0, or the errno of a failed read.
  int readPieces(std::size_t from, std::size_t upTo, std::span<char> buffer,
                 const std::function<void(std::string_view, std::size_t)>& visit) const;

  // readLine, and readLineOrStart where a long line may be given in part.
  ConfigResult<LineStart> nextLine(bool inPart);

  int descriptor_ = -1;
  std::string path_;
  LineLifetime lifetime_ = LineLifetime::keptBlocks;
  std::vector<PageMemory> blocks_;  // each lineScannerReach bytes longer than its capacity
  char* block_ = nullptr;           // the last of blocks_
  std::size_t capacity_ = 0;
  std::size_t offset_ = 0;  // of the byte after the last one read into block_
  std::size_t begin_ = 0;   // first unread byte in block_
  std::size_t end_ = 0;     // end of the bytes read into block_
  bool fileExhausted_ = false;
  bool atEnd_ = false;
  LineScanner scanner_;
  ScannedWindow window_;  // forgotten whenever fill() changes the buffer
};

}  // namespace config_document
