// quorvel <section> <property> <value>: sets one property in the configuration file,
// lists the section and rewrites the file in its written form.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config-document/chunked_text.h"
#include "config-document/config_document.h"
#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "config-document/written_form.h"
#include "config_lock.h"
#include "fatal_report.h"
#include "file_descriptor.h"
#include "seed_config_file.h"
#include "write_config_file.h"

using config_document::ChunkedText;
using config_document::ConfigDocument;
using config_document::ConfigListing;
using config_document::ConfigProperty;
using config_document::ConfigResult;
using config_document::ConfigUpdate;
using config_document::loadConfigDocument;
using config_document::unwritablePropertyName;
using config_document::unwritableSectionName;
using config_document::unwritableValue;
using config_document::updateConfigFile;

namespace {

const std::string configFile = "/etc/default/ovrin";
const std::string defaultFile = "/opt/config/ovrin.default.ini";

const std::string lockFile = "/etc/default/.ovrin.lock";
constexpr std::chrono::seconds lockWait{15};

// Descriptors 0, 1 and 2 that are not open get /dev/null, so that no file the run opens
// takes their place and no report or listing is ever written into it.
void openClosedStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != descriptor) std::_Exit(1);  // nothing safe to write to
  }
}

// Refuses arguments that the written form cannot carry, before the file is rewritten;
// an empty property name too, which no section can hold. The new file, if any, goes.
void checkArgumentsWritable(const ConfigUpdate& update, ConfigRewrite& rewrite) {
  std::optional<std::string> reason = unwritableSectionName(update.section);
  if (!reason) reason = unwritablePropertyName(update.property);
  if (!reason) reason = unwritableValue(update.value);
  if (!reason) return;
  rewrite.discard();
  reportFatal("❌ Failed to set property: " + *reason + "\n");
}

// Prints the section's own properties, one "  name = value" line each, after a header
// that shows the section argument exactly as given.
template <typename Properties>
void listSection(std::string_view sectionArgument, const Properties& properties) {
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  ChunkedText listing(chunkSize, writeStandardOutput);
  listing.append("📘 Section [");
  listing.append(sectionArgument);
  listing.append("] contents:\n");
  for (const auto& [name, value] : properties) {
    listing.append("  ");
    listing.append(name);
    listing.append(" = ");
    listing.append(value);
    listing.append("\n");
  }
  listing.finish();
}

[[noreturn]] void failLoad(const std::string& message) { reportFatal("❌ Failed to load INI file: " + message + "\n"); }

// Writes the new file while the configuration file is read, one section at a time.
void updateThroughNewFile(const ConfigUpdate& update, ConfigRewrite& rewrite) {
  ConfigResult<ConfigListing> updated = updateConfigFile(configFile, update, rewrite.sink());
  if (!updated.ok()) {
    rewrite.discard();
    failLoad(updated.error().message());
  }
  checkArgumentsWritable(update, rewrite);
  listSection(update.section, updated.value().properties);
  rewrite.storeReplacement();
}

// Loads the whole document, updates it and writes it in place.
void updateInPlace(const ConfigUpdate& update, ConfigRewrite& rewrite) {
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(configFile);
  if (!loaded.ok()) failLoad(loaded.error().message());
  ConfigDocument& document = *loaded.value();
  checkArgumentsWritable(update, rewrite);
  document.section(update.section).property(update.property)->setValue(std::string(update.value));
  std::vector<std::pair<std::string_view, std::string_view>> properties;
  for (const ConfigProperty& property : document.section(update.section).properties()) {
    properties.emplace_back(property.name(), property.value());
  }
  listSection(update.section, properties);
  rewrite.storeDocument(document);
}

// The run after the argument check.
void setProperty(const ConfigUpdate& update) {
  const FileDescriptor lock = lockConfiguration(lockFile, lockWait);
  SeededConfigFiles seeded;
  struct stat status {};
  if (::stat(configFile.c_str(), &status) != 0 && errno == ENOENT) seeded = seedConfigFile(defaultFile, configFile);
  ConfigRewrite rewrite(configFile);
  rewrite.prepare(lock.isOpen());
  if (rewrite.replaces()) {
    updateThroughNewFile(update, rewrite);
  } else {
    updateInPlace(update, rewrite);
  }
  // The seeded configuration file, then the template, are closed as seeded goes; the
  // lock last.
}

}  // namespace

int main(int argc, char* argv[]) {
  openClosedStandardStreams();
  if (argc != 4) {
    writeStandardOutput("Usage: quorvel <section> <property> <value>\n");
    return 1;
  }
  // Output that nobody reads must not end the run before the file is stored.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail with EFBIG, which is reported, instead of ending
  // the run in the middle of it.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  try {
    setProperty({argv[1], argv[2], argv[3]});
  } catch (const std::bad_alloc&) {
    // A file too large for the memory at hand. The configuration file is not written
    // yet: a new file goes with the process (or, where it has a name, with the next
    // run), and the whole document is built before a file is written in place.
    reportFatal("❌ Failed to set property: out of memory\n");
  }
  return 0;
}
