#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "config_file_handle.h"
#include "load_config_document.h"

// Loads text as if it were a file on disk, through an anonymous in-memory file.
inline ConfigResult<std::unique_ptr<ConfigDocument>> loadText(std::string_view text) {
  const ConfigFileHandle file(::memfd_create("ovrin", MFD_CLOEXEC));
  if (!file.isOpen() || ::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  return loadConfigDocument("/proc/self/fd/" + std::to_string(file.get()));
}
