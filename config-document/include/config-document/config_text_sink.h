#pragma once

#include <string>
#include <string_view>

namespace config_document {

// Where the written form of the updated document goes, in consecutive pieces.
class ConfigTextSink {
 public:
  ConfigTextSink() = default;
  ConfigTextSink(const ConfigTextSink&) = delete;
  ConfigTextSink& operator=(const ConfigTextSink&) = delete;
  ConfigTextSink(ConfigTextSink&&) = delete;
  ConfigTextSink& operator=(ConfigTextSink&&) = delete;
  virtual ~ConfigTextSink() = default;

  // Appends text.
  virtual void write(std::string_view text) = 0;
};

// A sink that keeps the text in a string.
class ConfigStringSink : public ConfigTextSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace config_document
