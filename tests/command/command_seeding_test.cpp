// The seeding of a missing configuration file from the template as an administrator
// meets it: the copy, its permissions, its failures, and what stands at the path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"

namespace {

const std::string seedingNotice = "🆕 Copied default config from /opt/config/ovrin.default.ini to /etc/default/ovrin\n";

// The second run finds the file that the first one seeded, so it must print no notice and must
// build on the first run's change.
TEST(Command, SeedsAMissingFileFromTheTemplateOnce) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.templateFile = "; seeded\nmode = fast\n[net]\nretries: 3\n";
  scenario.runs = {{{"net", "retries", "5"}}, {{"", "mode", "slow"}}};
  scenario.inspect = "stat -c '%a %U' /etc/default/ovrin; ls -A /etc/default";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, seedingNotice + "📘 Section [net] contents:\n  retries = 5\n");
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.runs[1].standardOutput, "📘 Section [] contents:\n  mode = slow\n");
  EXPECT_EQ(result.runs[1].status, 0);
  // The update rewrites the whole document: the comment is gone, "retries: 3" has become
  // "retries=5" by the first run, "mode = fast" has become "mode=slow" by the second, and an empty
  // line ends each section.
  EXPECT_EQ(result.configFile, "mode=slow\n\n[net]\nretries=5\n\n");
  EXPECT_EQ(result.inspection, "644 root\n.ovrin.lock\novrin\n");
}

struct TrustedTemplateCase {
  const char* description;
  // Runs after the template has been written, so its commands can change the template's mode or
  // move it.
  std::string setup;
  // The expected mode is the template's without the execute bits and without the bits that the
  // umask takes, but with the owner's right to write. So 750 gives 640 and 444 gives 644. Under
  // umask 0222, 644 first shrinks to 444 and the owner's right brings it back to 644.
  std::string mode;  // of the seeded file
  int umask = 022;
};

TEST(Command, SeedingCopiesATemplateThatOnlyRootCouldWriteWithItsPermissionBits) {
  SKIP_WITHOUT_NAMESPACES();
  const TrustedTemplateCase cases[] = {
      {"a private template", "chmod 600 /opt/config/ovrin.default.ini", "600"},
      {"a template for the group", "chmod 640 /opt/config/ovrin.default.ini", "640"},
      // A configuration file is never executable.
      {"an executable template", "chmod 755 /opt/config/ovrin.default.ini", "644"},
      {"an executable template for the group", "chmod 750 /opt/config/ovrin.default.ini", "640"},
      // Its owner must be able to write it; nobody else gets more than the template gives.
      {"a template nobody may write", "chmod 444 /opt/config/ovrin.default.ini", "644"},
      {"a template nobody may write, for the owner alone", "chmod 400 /opt/config/ovrin.default.ini", "600"},
      {"a template for everyone, under a private umask", "", "600", 077},
      {"a template for everyone, under a umask that takes the owner's right to write", "", "644", 0222},
      {"root's folder of templates in a sticky folder that everyone may write", "chmod 1777 /opt", "644"},
      {"a template reached through root's links",
       "mkdir /opt/real; mv /opt/config/ovrin.default.ini /opt/real/t.ini; ln -s ../real/t.ini "
       "/opt/config/ovrin.default.ini",
       "644"},
  };
  for (const TrustedTemplateCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.templateFile = "k = 1\n";
    scenario.setup = c.setup;
    scenario.runs = {{{"", "j", "2"}}};
    scenario.runs[0].umask = c.umask;
    scenario.inspect = "stat -c %a /etc/default/ovrin";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    // The new property joins the unnamed section after the template's own, which shows that the
    // copy was loaded and then updated.
    EXPECT_EQ(result.configFile, "k=1\nj=2\n\n");
    EXPECT_EQ(result.inspection, c.mode + "\n");
  }
}

TEST(Command, AnEmptyTemplateGivesAnEmptyDocument) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  // An empty string still creates the template file. Left unset, the template would be missing and
  // the run would fail instead.
  scenario.templateFile = "";
  scenario.runs = {{{"", "k", "v"}}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, seedingNotice + "📘 Section [] contents:\n  k = v\n");
  EXPECT_EQ(result.runs[0].standardError, "");
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.configFile, "k=v\n\n");
}

struct SeededCopyCase {
  const char* description;
  std::string templateFile;
  std::vector<std::string> arguments;
  std::string report;
};

// Every seeding is followed by a rewrite, unless the run ends after the copy: then the
// file is the template's bytes exactly, whatever they are, and the notice is printed.
TEST(Command, SeedingCopiesTheTemplateByteForByte) {
  SKIP_WITHOUT_NAMESPACES();
  std::string everyByte;
  // The counter is an int because a char could not reach 256 to end the loop.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  // The byte order mark, the carriage returns, the quotes and the spacing would not outlast a
  // rewrite, so finding them again shows that the file was copied and not stored anew.
  const std::string written = "\xEF\xBB\xBF; a comment\r\nmode : 'fast'   ; quoted\r\n\r\n[net]\r\n  retries=3\r\n";
  // In the second case the loader stops at the first line, which is bytes 0 to 10: byte 10 is the
  // line feed. Hence substr(0, 11) in the report, followed by the report's own line feed.
  const SeededCopyCase cases[] = {
      {"a template in any form, then a refused argument",
       written,
       {"net", " retries", "4"},
       "❌ Failed to set property: property name \" retries\" begins or ends with white space\n"},
      {"a template of every byte, which does not load",
       everyByte + "\n[" + everyByte,
       {"s", "k", "v"},
       "❌ Failed to load INI file: key-value delimiter not found: " + everyByte.substr(0, 11) + "\n"},
  };
  for (const SeededCopyCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.templateFile = c.templateFile;
    scenario.runs = {{c.arguments}};
    scenario.inspect = "stat -c %a /etc/default/ovrin; ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, seedingNotice);
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    // Comparing inside EXPECT_TRUE prints the stored bytes once, in escaped form, when they
    // differ. A missing file compares unequal as well.
    EXPECT_TRUE(result.configFile == c.templateFile) << testing::PrintToString(result.configFile);
    EXPECT_EQ(result.inspection, "644\n.ovrin.lock\novrin\n");
  }
}

struct SeedingFailureCase {
  const char* description;
  // Holds everything but the run, which the loop adds, since it is the same for the whole table.
  Scenario scenario;
  std::string report;
  std::string inspection;  // what the scenario's inspection prints afterwards
};

TEST(Command, SeedingFailuresLeaveNoConfigurationFile) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario missingTemplate;
  missingTemplate.inspect = "ls -A /etc/default";
  Scenario missingDirectory;
  missingDirectory.templateFile = "k = v\n";
  missingDirectory.etcDefaultMissing = true;
  // ls fails when the directory is absent, as it should be here; without "|| true" that status
  // would make runShell abandon the scenario.
  missingDirectory.inspect = "ls -d /etc/default 2>/dev/null || true";
  Scenario fullDisk;
  // 65537 bytes cannot fit on a tmpfs of 4 KiB, so the copy starts and then fails in a write.
  fullDisk.templateFile = std::string(64 * 1024, ';') + "\n";
  fullDisk.etcDefaultOptions = "size=4k";
  fullDisk.inspect = "ls -A /etc/default";
  // A failed copy keeps a dangling link that stands at the path.
  Scenario fullDiskBehindLink = fullDisk;
  fullDiskBehindLink.setup = "ln -s ovrin.ini /etc/default/ovrin";
  // The link stays while its target must not: the expected "ovrin.ini" is the output of readlink,
  // not a directory entry. A target left behind would add one more line.
  fullDiskBehindLink.inspect = "ls -A /etc/default; readlink /etc/default/ovrin";
  Scenario templateIsDirectory;
  // A directory can be opened for reading, and the error comes with the first read. The report
  // therefore speaks of copying and not of opening the template.
  templateIsDirectory.setup = "mkdir /opt/config/ovrin.default.ini";
  templateIsDirectory.inspect = "ls -A /etc/default";
  Scenario unwritableDirectory;
  unwritableDirectory.templateFile = "k = v\n";
  unwritableDirectory.inspect = "ls -A /etc/default";

  // The lock file stays, as the lock file of the password files does.
  const SeedingFailureCase cases[] = {
      {"missing template", missingTemplate,
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: no such file or directory\n",
       ".ovrin.lock\n"},
      {"missing /etc/default", missingDirectory,
       "❌ Failed to create default config file: open /etc/default/ovrin: no such file or directory\n", ""},
      {"full disk", fullDisk,
       "❌ Failed to copy default config content: write /etc/default/ovrin: no space left on device\n", ".ovrin.lock\n"},
      {"full disk behind a dangling link", fullDiskBehindLink,
       "❌ Failed to copy default config content: write /etc/default/ovrin: no space left on device\n",
       ".ovrin.lock\novrin\novrin.ini\n"},
      {"template is a directory", templateIsDirectory,
       "❌ Failed to copy default config content: read /opt/config/ovrin.default.ini: is a directory\n",
       ".ovrin.lock\n"},
  };
  for (const SeedingFailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario = c.scenario;
    scenario.runs = {{{"s", "k", "v"}}};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, "");
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_EQ(result.configFile, std::nullopt);
    EXPECT_EQ(result.inspection, c.inspection);
  }

  // This case stands outside the table because its run needs the second member, which makes it
  // unprivileged; root would not be held back by the directory's permissions.
  unwritableDirectory.runs = {{{"s", "k", "v"}, true}};
  const ScenarioResult result = runScenario(unwritableDirectory);
  EXPECT_EQ(result.runs[0].standardOutput, "");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to create default config file: open /etc/default/ovrin: permission denied\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, std::nullopt);
  // Not even the lock file appears, as the user cannot create anything in the directory.
  EXPECT_EQ(result.inspection, "");
}

// A template is present, so a path that counted as missing would be seeded. The report must come
// from loading instead, and no notice may be printed.
TEST(Command, ADirectoryAtTheConfigurationPathIsNotSeeded) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.templateFile = "k = v\n";
  scenario.setup = "mkdir /etc/default/ovrin";
  scenario.runs = {{{"a", "k", "2"}}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to load INI file: BOM: read /etc/default/ovrin: is a directory\n");
  EXPECT_EQ(result.runs[0].status, 1);
}

TEST(Command, ADanglingSymbolicLinkIsSeededAtItsTarget) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.templateFile = "k = 1\n";
  scenario.setup = "mkdir /etc/default/real; ln -s real/ovrin.ini /etc/default/ovrin";
  scenario.runs = {{{"", "k", "2"}}};
  scenario.inspect = "readlink /etc/default/ovrin; cat /etc/default/real/ovrin.ini; ls -A /etc/default/real";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, seedingNotice + "📘 Section [] contents:\n  k = 2\n");
  EXPECT_EQ(result.runs[0].status, 0);
  // Three outputs in a row: the link is unchanged, its target holds the updated document, and the
  // target's directory holds that one file, with no temporary file left beside it.
  EXPECT_EQ(result.inspection, "real/ovrin.ini\nk=2\n\novrin.ini\n");
}

}  // namespace
