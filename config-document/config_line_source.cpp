#include "config_line_source.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "system_error.h"

namespace {
constexpr std::size_t initialBufferSize = std::size_t{64} * 1024;
}

ConfigLineSource::ConfigLineSource(int descriptor, std::string path)
    : descriptor_(descriptor), path_(std::move(path)), buffer_(initialBufferSize, '\0') {}

ConfigFailure ConfigLineSource::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    const ssize_t count = ::read(descriptor_, buffer_.data() + end_, buffer_.size() - end_);
    if (count > 0) {
      end_ += static_cast<std::size_t>(count);
      return std::nullopt;
    }
    if (count == 0) {
      fileExhausted_ = true;
      return std::nullopt;
    }
    if (errno != EINTR) return ConfigLoadError(systemErrorMessage("read", path_, errno));
  }
}

ConfigFailure ConfigLineSource::skipByteOrderMark() {
  constexpr std::size_t longestMark = 3;
  while (end_ - begin_ < longestMark && !fileExhausted_) {
    if (ConfigFailure failure = fill()) return ConfigLoadError("BOM: " + failure->message());
  }
  const std::string_view start(buffer_.data() + begin_, end_ - begin_);
  if (start.starts_with("\xFE\xFF") || start.starts_with("\xFF\xFE")) {
    begin_ += 2;
  } else if (start.starts_with("\xEF\xBB\xBF")) {
    begin_ += 3;
  }
  return std::nullopt;
}

ConfigResult<std::string_view> ConfigLineSource::readLine() {
  if (atEnd_) return std::string_view();
  std::size_t searchFrom = begin_;
  for (;;) {
    const void* lineFeed = std::memchr(buffer_.data() + searchFrom, '\n', end_ - searchFrom);
    if (lineFeed != nullptr) {
      const std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - buffer_.data()) + 1;
      const std::string_view line(buffer_.data() + begin_, lineEnd - begin_);
      begin_ = lineEnd;
      return line;
    }
    if (fileExhausted_) {
      const std::string_view rest(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      atEnd_ = true;
      return rest;
    }
    const std::size_t searched = end_ - begin_;  // bytes already known to hold no line feed
    if (ConfigFailure failure = fill()) return *std::move(failure);
    searchFrom = begin_ + searched;
  }
}
