// The library's own store of a file, through its public header, in a folder of the test's
// own: what a program that is not the command gets from it. The store walks every path
// from the root folder, which an emulator's library prefix would stand in for: these
// tests run natively.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "config-document/config_file_store.h"
#include "test_labels.h"

namespace {

using config_document::ConfigError;
using config_document::ConfigFileStore;
using config_document::StoredUpdate;
using config_document::updateStoredConfigFile;

// A folder of the test's own, removed with everything in it.
class StoreFolder : public ::testing::Test {
 protected:
  // mkdtemp makes the folder and writes its unique name over the X's in place, so pattern must be
  // a string that can be changed, and folder_ is set only afterwards. Tests that run at the same
  // time thus get separate folders.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "config-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  // Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
  // so the text is in the file before the caller's next line.
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty text, so a comparison with the expected text
  // fails without a crash.
  static std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  // The word struct is needed in the type because the function stat has the same name. A failed
  // call leaves the fields at zero.
  static struct stat status(const std::string& path) {
    struct stat result {};
    (void)::stat(path.c_str(), &result);
    return result;
  }

  std::filesystem::path folder_;
};

// The expected text also shows that an update writes the whole document in its own layout: "a = 1"
// becomes "a=1", and blank lines stand before and after the section.
TEST_F_WITH_LABELS(StoreFolder, AMissingFileIsMadeFromTheTemplateThenUpdated, "needs-native") {
  write(path("template.ini"), "[s]\na = 1\n");
  const ConfigFileStore store(path("app.ini"), path("template.ini"), ".app.lock");
  const StoredUpdate first = updateStoredConfigFile(store, {"s", "b", "2"});
  ASSERT_TRUE(first.stored.ok()) << first.stored.error().message();
  EXPECT_TRUE(first.createdFromTemplate);
  ASSERT_TRUE(first.listing.has_value());
  EXPECT_EQ(read(path("app.ini")), "\n[s]\na=1\nb=2\n\n");
  // The template is only read: it keeps its spaces around "=".
  EXPECT_EQ(read(path("template.ini")), "[s]\na = 1\n");

  // The file exists by now, so the template plays no part, and "a" changes from 1 to 3 where it
  // stands.
  const StoredUpdate second = updateStoredConfigFile(store, {"s", "a", "3"});
  ASSERT_TRUE(second.stored.ok()) << second.stored.error().message();
  EXPECT_FALSE(second.createdFromTemplate);
  EXPECT_EQ(read(path("app.ini")), "\n[s]\na=3\nb=2\n\n");
}

TEST_F_WITH_LABELS(StoreFolder, AnUnchangedTextIsNotStoredAndAChangedOneReplacesTheFileWithItsMode, "needs-native") {
  // Already in the layout that an update writes, so setting "a" to the 1 it has gives the same
  // bytes. With "a = 1" the text would differ by its spaces alone.
  write(path("app.ini"), "\n[s]\na=1\n\n");
  // Neither 0600, which mkstemp gives a new file, nor 0644, usual under a umask of 022, so finding
  // 0640 on the new file shows that the mode was carried over.
  ASSERT_EQ(::chmod(path("app.ini").c_str(), 0640), 0);
  const ConfigFileStore store(path("app.ini"));
  const struct stat before = status(path("app.ini"));
  ASSERT_TRUE(updateStoredConfigFile(store, {"s", "a", "1"}).stored.ok());
  const struct stat unchanged = status(path("app.ini"));
  // The same inode rules out a replacement of the file, and the same modification time rules out a
  // write in place.
  EXPECT_EQ(unchanged.st_ino, before.st_ino);
  EXPECT_EQ(unchanged.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(unchanged.st_mtim.tv_sec, before.st_mtim.tv_sec);

  ASSERT_TRUE(updateStoredConfigFile(store, {"s", "a", "2"}).stored.ok());
  const struct stat changed = status(path("app.ini"));
  // A new inode means that another file took over the name, rather than the old one being written
  // again.
  EXPECT_NE(changed.st_ino, before.st_ino);
  // The mask leaves out the file type, which st_mode has in its higher bits.
  EXPECT_EQ(changed.st_mode & 07777, 0640U);
  EXPECT_EQ(read(path("app.ini")), "\n[s]\na=2\n\n");
}

TEST_F_WITH_LABELS(StoreFolder, FailuresTellTheirKindStepAndErrno, "needs-native") {
  write(path("bad.ini"), "[s\n");
  write(path("good.ini"), "[s]\n");
  std::filesystem::create_directory(path("folder.ini"));
  struct Case {
    const char* description;
    ConfigFileStore store;
    config_document::ConfigUpdate update;
    ConfigError::Kind kind;
    ConfigError::Step step;
    // 0 where the failure comes from a check of the path, the syntax or a name and not from a
    // system call.
    int systemError;
    std::string message;
    bool listed;
  };
  // The steps follow the course of an update: load the file, open the template if the file is
  // missing and a template is given, then set the property. The paths in the messages are put
  // together at run time, as the folder's name differs at every run.
  const Case cases[] = {
      {"a missing file without a template",
       ConfigFileStore(path("missing.ini")),
       {"s", "k", "v"},
       ConfigError::Kind::notFound,
       ConfigError::Step::load,
       ENOENT,
       "open " + path("missing.ini") + ": no such file or directory",
       false},
      {"a missing template",
       ConfigFileStore(path("missing.ini"), path("missing-template.ini")),
       {"s", "k", "v"},
       ConfigError::Kind::notFound,
       ConfigError::Step::openTemplate,
       ENOENT,
       "open " + path("missing-template.ini") + ": no such file or directory",
       false},
      {"a relative path",
       ConfigFileStore("app.ini"),
       {"s", "k", "v"},
       ConfigError::Kind::unsafePath,
       ConfigError::Step::load,
       0,
       "open app.ini: not an absolute path",
       false},
      // A folder is opened, and its read fails.
      {"a folder",
       ConfigFileStore(path("folder.ini")),
       {"s", "k", "v"},
       ConfigError::Kind::notRegularFile,
       ConfigError::Step::load,
       EISDIR,
       "BOM: read " + path("folder.ini") + ": is a directory",
       false},
      {"a syntax error",
       ConfigFileStore(path("bad.ini")),
       {"s", "k", "v"},
       ConfigError::Kind::syntax,
       ConfigError::Step::load,
       0,
       "unclosed section: [s\n",
       false},
      {"a value that cannot be written",
       ConfigFileStore(path("good.ini")),
       {"s", " k", "v"},
       ConfigError::Kind::unwritable,
       ConfigError::Step::set,
       0,
       R"(property name " k" begins or ends with white space)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const StoredUpdate result = updateStoredConfigFile(c.store, c.update);
    // Must end the test on a success, because error() below would then throw ConfigResultMisuse.
    ASSERT_FALSE(result.stored.ok());
    const ConfigError& error = result.stored.error();
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.step(), c.step);
    EXPECT_EQ(error.systemError(), c.systemError);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(result.listing.has_value(), c.listed);
  }
  // Failed updates leave the folder as it was: the file with the syntax error keeps its bytes, and
  // "missing.ini", named by two of the cases, has not been made.
  EXPECT_EQ(read(path("bad.ini")), "[s\n");
  EXPECT_FALSE(std::filesystem::exists(path("missing.ini")));
}

}  // namespace
