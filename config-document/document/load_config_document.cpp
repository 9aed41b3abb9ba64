/*
 * Turns configuration text, from a path, an open descriptor or memory, into a document. The path
 * form opens the file and hands its descriptor on; the descriptor and text forms each wrap their
 * input in a line source for readConfigDocument. There a section item switches the current
 * section, and the items after it are added to that section as properties. The first failure ends
 * the load and is returned in place of a document.
 */
#include "config-document/load_config_document.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_errors.h"
#include "config_item_reader.h"
#include "config_line_source.h"
#include "document_storage.h"
#include "file_kind.h"
#include "read_config_document.h"

namespace config_document {

using support::FileDescriptor;
using support::isReadableFileKind;

// Names and values stay views of the lines, whose blocks the document keeps.
ConfigResult<std::unique_ptr<ConfigDocument>> readConfigDocument(ConfigLineSource& lines) {
  if (ConfigResult<void> done = lines.skipByteOrderMark(); !done) return done.error();
  auto document = std::make_unique<ConfigDocument>();
  DocumentStorage& storage = DocumentStorage::of(*document);
  // Properties that come before the first section item go to the default section.
  StoredSection* section = &StoredSection::of(document->section(ConfigDocument::defaultSectionName));
  ConfigItemReader reader(lines);
  ConfigItem item;
  for (;;) {
    if (ConfigResult<void> done = reader.next(item); !done) return done.error();
    if (item.kind == ConfigItem::Kind::end) break;
    if (item.kind == ConfigItem::Kind::section) {
      ConfigResult<ConfigSection&> added = storage.addKeptSection(item.name);
      if (!added.ok()) return added.error();
      section = &StoredSection::of(*added);
      continue;
    }
    // Built text is not a view of the lines, so the document takes over the string itself.
    // keptTexts is a deque, whose elements stay in place as it grows, so even the view of a short
    // string, held inside the string object, stays valid.
    const std::string_view name = item.builtName ? storage.keepText(reader.takeBuiltName()) : item.name;
    const std::string_view value = item.builtValue ? storage.keepText(reader.takeBuiltValue()) : item.value;
    ConfigResult<ConfigProperty&> added = section->addKeptProperty(name, value);
    if (!added.ok()) return added.error();
  }
  // The blocks stay for the life of the document: names and values are views of them.
  for (PageMemory& block : lines.takeBlocks()) storage.sources.push_back(std::move(block));
  return document;
}

ConfigResult<void> openConfigFile(const std::string& path, FileDescriptor& file) {
  // Opened without waiting on a FIFO, which is then refused with the other kinds of file
  // that are never read.
  file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.isOpen()) return systemFailure(ConfigError::Step::load, "open", path, errno);
  // The kind is asked of the open descriptor, not of the path, so it is that of the very file to
  // be read even if the path is replaced meanwhile.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return systemFailure(ConfigError::Step::load, "open", path, errno);
  if (!isReadableFileKind(status.st_mode)) return notRegularFileFailure(ConfigError::Step::load, path);
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return {};
}

ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocument(const std::string& path) {
  FileDescriptor file;
  if (ConfigResult<void> done = openConfigFile(path, file); !done) return done.error();
  return loadConfigDocument(file.get(), path);
}

// The caller has opened the descriptor; the check of its kind in openConfigFile is not repeated
// here.
ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocument(int descriptor, const std::string& path) {
  ConfigLineSource lines(descriptor, path);
  return readConfigDocument(lines);
}

ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocumentText(std::string_view text) {
  ConfigLineSource lines(text);
  return readConfigDocument(lines);
}

}  // namespace config_document
