// quorvel <section> <property> <value>: sets one property in the configuration file,
// lists the section and rewrites the file in its written form.

#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chunked_text.h"
#include "config_document.h"
#include "config_file_handle.h"
#include "fatal_report.h"
#include "load_config_document.h"
#include "seed_config_file.h"
#include "system_error.h"
#include "written_form.h"

namespace {

const std::string configFile = "/etc/default/ovrin";
const std::string configDirectory = "/etc/default";
const std::string defaultFile = "/opt/config/ovrin.default.ini";

[[noreturn]] void failWrite(int errorNumber) {
  reportFatal("❌ Failed to write config file: " + systemErrorMessage("write", configFile, errorNumber) + "\n");
}

// Takes an exclusive lock on the directory that holds the configuration file and keeps it
// until the run ends, so that runs at the same moment take turns for their whole
// read-modify-write, seeding included, instead of reading each other's half-written text
// or losing each other's updates. The directory exists before the file does, so two
// first runs cannot both seed. Where no lock can be had (no such directory, no locks on
// its file system) the run goes on without one.
ConfigFileHandle lockConfigDirectory() {
  ConfigFileHandle directory(::open(configDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.isOpen()) {
    while (::flock(directory.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return directory;
}

// Refuses arguments that the written form cannot carry, before anything is changed.
void checkArgumentsWritable(std::string_view section, std::string_view property, std::string_view value) {
  std::optional<std::string> reason = unwritableSectionName(section);
  if (!reason) reason = unwritablePropertyName(property);
  if (!reason) reason = unwritableValue(value);
  if (reason) reportFatal("❌ Failed to set property: " + *reason + "\n");
}

// Prints the section's own properties, one "  name = value" line each, after a header
// that shows the section argument exactly as given.
void listSection(ConfigDocument& document, std::string_view sectionArgument) {
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  ChunkedText listing(chunkSize, writeStandardOutput);
  listing.append("📘 Section [");
  listing.append(sectionArgument);
  listing.append("] contents:\n");
  for (const ConfigProperty& property : document.section(sectionArgument).properties()) {
    listing.append("  ");
    listing.append(property.name());
    listing.append(" = ");
    listing.append(property.value());
    listing.append("\n");
  }
  listing.finish();
}

// Replaces the configuration file's content with the document in its written form. The
// file is overwritten in place, so it keeps its inode, owner and permission bits, and a
// symbolic link at its path is followed. The space for the new text is reserved before
// the first byte is overwritten: a full disk leaves the former content intact.
void writeConfigFile(const ConfigDocument& document) {
  const ConfigWrittenForm form(document);
  const std::size_t size = form.size();
  ConfigFileHandle file(::open(configFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!file.isOpen()) {
    reportFatal("❌ Failed to open file for writing: " + systemErrorMessage("open", configFile, errno) + "\n");
  }
  int reserved = 0;
  while ((reserved = ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size))) != 0 &&
         errno == EINTR) {
  }
  if (reserved != 0 && errno != EOPNOTSUPP) failWrite(errno);
  std::size_t offset = 0;
  constexpr std::size_t chunkSize = std::size_t{128} * 1024;
  form.write(chunkSize, [&](std::string_view chunk) {
    while (!chunk.empty()) {
      const ssize_t written = ::pwrite(file.get(), chunk.data(), chunk.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) failWrite(written < 0 ? errno : EIO);
      chunk.remove_prefix(static_cast<std::size_t>(written));
      offset += static_cast<std::size_t>(written);
    }
  });
  if (::ftruncate(file.get(), static_cast<off_t>(offset)) != 0) failWrite(errno);
  if (::fsync(file.get()) != 0) failWrite(errno);
  if (::close(file.release()) != 0) failWrite(errno);
}

// The run after the argument check.
void setProperty(std::string_view sectionArgument, std::string_view propertyArgument, std::string_view valueArgument) {
  const ConfigFileHandle lock = lockConfigDirectory();
  SeededConfigFiles seeded;
  struct stat status {};
  if (::stat(configFile.c_str(), &status) != 0 && errno == ENOENT) seeded = seedConfigFile(defaultFile, configFile);

  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(configFile);
  if (!loaded.ok()) reportFatal("❌ Failed to load INI file: " + loaded.error().message() + "\n");
  ConfigDocument& document = *loaded.value();

  ConfigProperty* property = document.section(sectionArgument).property(propertyArgument);
  if (property == nullptr) reportFatal("❌ Failed to set property: empty property name\n");
  checkArgumentsWritable(sectionArgument, propertyArgument, valueArgument);
  property->setValue(std::string(valueArgument));

  listSection(document, sectionArgument);
  writeConfigFile(document);

  seeded.configFile.reset();
  seeded.templateFile.reset();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    writeStandardOutput("Usage: quorvel <section> <property> <value>\n");
    return 1;
  }
  // Output that nobody reads must not end the run before the file is stored.
  (void)std::signal(SIGPIPE, SIG_IGN);
  try {
    setProperty(argv[1], argv[2], argv[3]);
  } catch (const std::bad_alloc&) {
    // A file too large for the memory at hand. Everything that grows with the file is
    // allocated before the file is opened for writing, so nothing is left half done.
    reportFatal("❌ Failed to set property: out of memory\n");
  }
  return 0;
}
