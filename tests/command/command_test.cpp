// The command as an administrator meets it: arguments, seeding, the update, the listing
// and the fatal reports.

#include <gtest/gtest.h>

#include <ctime>

#include "command_runner.h"
#include "test_labels.h"

namespace {

const std::string usageLine = "Usage: quorvel <section> <property> <value>\n";
const std::string seedingNotice = "🆕 Copied default config from /opt/config/ovrin.default.ini to /etc/default/ovrin\n";

// The runs have 0, 2, 4 and again 4 arguments; empty strings count like others. A template is
// there and the configuration file is not, so a run that went on to seeding would leave traces in
// the listing.
TEST(Command, AnyOtherArgumentCountPrintsTheUsageLineAndTouchesNothing) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.templateFile = "k = v\n";
  scenario.runs = {{{}}, {{"a", "b"}}, {{"a", "b", "c", "d"}}, {{"", "", "", ""}}};
  scenario.inspect = "ls -A /etc/default";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    // The usage line goes to standard output, although the status is 1, and carries no time stamp.
    EXPECT_EQ(run.standardOutput, usageLine);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 1);
  }
  // An empty listing rules out the lock file as well as the configuration file, as ls -A would
  // show both.
  EXPECT_EQ(result.inspection, "");
}

// Both runs share one namespace and go one after the other, so the second meets the file left by
// the first and has nothing to seed.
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
  // Both changes are in the result, in the form that the command writes: no comment, no blanks
  // around "=", and a colon turned into "=".
  EXPECT_EQ(result.configFile, "mode=slow\n\n[net]\nretries=5\n\n");
  EXPECT_EQ(result.inspection, "644 root\n.ovrin.lock\novrin\n");
}

struct TrustedTemplateCase {
  const char* description;
  std::string setup;
  // Execute bits are dropped, the umask is applied, and the owner's right to write is added last.
  // For example, 755 gives 644, and 400 gives 600. With umask 077 a template of 644 gives 600.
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
    // The umask belongs to the run and not to the setup, so it affects what the command creates
    // and leaves the template's mode alone.
    scenario.runs[0].umask = c.umask;
    scenario.inspect = "stat -c %a /etc/default/ovrin";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.configFile, "k=1\nj=2\n\n");
    EXPECT_EQ(result.inspection, c.mode + "\n");
  }
}

TEST(Command, AnEmptyTemplateGivesAnEmptyDocument) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  // Setting the optional to an empty string makes an empty file; this is a template without
  // content, not a missing one.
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
  // The int counter passes 127 and reaches 256, which a char could not do.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::string written = "\xEF\xBB\xBF; a comment\r\nmode : 'fast'   ; quoted\r\n\r\n[net]\r\n  retries=3\r\n";
  // Both runs end between the copy and the rewrite, one by a refused argument and one by a failed
  // load. The unloadable template reports its first line, the eleven bytes 0 to 10, of which the
  // last is the line feed.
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
    // The notice appears even though the run fails afterwards, because the copy itself succeeded.
    EXPECT_EQ(result.runs[0].standardOutput, seedingNotice);
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_TRUE(result.configFile == c.templateFile) << testing::PrintToString(result.configFile);
    EXPECT_EQ(result.inspection, "644\n.ovrin.lock\novrin\n");
  }
}

// The scenario comes without its run; the loop gives the same arguments to each case.
struct SeedingFailureCase {
  const char* description;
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
  // The directory is expected to be absent, which makes ls fail; "|| true" keeps that from ending
  // the whole scenario under "set -e".
  missingDirectory.inspect = "ls -d /etc/default 2>/dev/null || true";
  Scenario fullDisk;
  fullDisk.templateFile = std::string(64 * 1024, ';') + "\n";
  // The template has 65537 bytes, so the disk is full long before the copy is complete.
  fullDisk.etcDefaultOptions = "size=4k";
  fullDisk.inspect = "ls -A /etc/default";
  // A failed copy keeps a dangling link that stands at the path.
  Scenario fullDiskBehindLink = fullDisk;
  // The target is relative to the link's directory, so a copy through the link would create
  // /etc/default/ovrin.ini. The inspection shows that the link remains and the target does not.
  fullDiskBehindLink.setup = "ln -s ovrin.ini /etc/default/ovrin";
  fullDiskBehindLink.inspect = "ls -A /etc/default; readlink /etc/default/ovrin";
  Scenario templateIsDirectory;
  // Opening a directory for reading succeeds and reading it fails, so this case reaches the
  // copying step.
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
    // A dangling link gives nullopt too, so the case with the link relies on its inspection to
    // show that the link was kept.
    EXPECT_EQ(result.configFile, std::nullopt);
    EXPECT_EQ(result.inspection, c.inspection);
  }

  // The second member makes the run unprivileged. As root the run would succeed whatever the
  // directory's mode, so this case cannot share the table's run.
  unwritableDirectory.runs = {{{"s", "k", "v"}, true}};
  const ScenarioResult result = runScenario(unwritableDirectory);
  EXPECT_EQ(result.runs[0].standardOutput, "");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to create default config file: open /etc/default/ovrin: permission denied\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, std::nullopt);
  EXPECT_EQ(result.inspection, "");
}

// The sample has a property ahead of the first header, a section "a" with an empty section "a.b"
// below it by name, and an unrelated section. The cases on inherited names depend on "a.b" having
// no properties of its own.
const std::string sampleFile =
    "top = 1\n"
    "[a]\n"
    "k = 1\n"
    "j = 2\n"
    "[a.b]\n"
    "[other]\n"
    "x = y\n";

// The listing is the whole of standard output and configFile the whole stored document, so a
// change to a section that was not asked for shows up too.
struct UpdateCase {
  std::vector<std::string> arguments;
  std::string listing;
  std::string configFile;
};

// A property is looked for in the named section first and then in its parents by the dots in its
// name; where it is found, it is changed there. The listing shows the named section's own
// properties alone, so it can be empty although the update took place.
TEST(Command, SetsThePropertyListsTheSectionAndStoresTheDocument) {
  SKIP_WITHOUT_NAMESPACES();
  // Setting k in "a.b" changes it in "a", and "a.b.c" is created empty while k changes two levels
  // up. For ".x" the part before the dot is empty, so top changes in the unnamed section.
  // "DEFAULT" names the unnamed section, but "default" is a section of its own. A value of two
  // lines is stored in triple double quotes, and leading dashes do not make an argument an option.
  const UpdateCase cases[] = {
      {{"", "top", "2"}, "📘 Section [] contents:\n  top = 2\n", "top=2\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n"},
      {{"DEFAULT", "new", "v"},
       "📘 Section [DEFAULT] contents:\n  top = 1\n  new = v\n",
       "top=1\nnew=v\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n"},
      {{"a", "k", "9"},
       "📘 Section [a] contents:\n  k = 9\n  j = 2\n",
       "top=1\n\n[a]\nk=9\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n"},
      {{"a.b", "k", "9"}, "📘 Section [a.b] contents:\n", "top=1\n\n[a]\nk=9\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n"},
      {{"a.b.c", "k", "9"},
       "📘 Section [a.b.c] contents:\n",
       "top=1\n\n[a]\nk=9\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n[a.b.c]\n\n"},
      {{".x", "top", "3"}, "📘 Section [.x] contents:\n", "top=3\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n[.x]\n\n"},
      {{"default", "top", "3"},
       "📘 Section [default] contents:\n  top = 3\n",
       "top=1\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n[default]\ntop=3\n\n"},
      {{"new", "p", ""},
       "📘 Section [new] contents:\n  p = \n",
       "top=1\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n[new]\np=\n\n"},
      {{"other", "x", "y"},
       "📘 Section [other] contents:\n  x = y\n",
       "top=1\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n"},
      {{"a", "j", "two\nlines"},
       "📘 Section [a] contents:\n  k = 1\n  j = two\nlines\n",
       "top=1\n\n[a]\nk=1\nj=\"\"\"two\nlines\"\"\"\n\n[a.b]\n\n[other]\nx=y\n\n"},
      {{"-s", "--k", "-v"},
       "📘 Section [-s] contents:\n  --k = -v\n",
       "top=1\n\n[a]\nk=1\nj=2\n\n[a.b]\n\n[other]\nx=y\n\n[-s]\n--k=-v\n\n"},
  };
  for (const UpdateCase& c : cases) {
    // The arguments name the case in a failure message, as the table has no descriptions.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    Scenario scenario;
    // Each case starts from the sample again, so no expected document depends on an earlier case.
    scenario.configFile = sampleFile;
    scenario.runs = {{c.arguments}};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, c.listing);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.configFile, c.configFile);
  }
}

struct LoadFailureCase {
  std::string configFile;
  // Runs after the configuration file has been written, so it can take away the permissions that
  // the load needs.
  std::string setup;
  // Needed by the cases on permissions, because root reads the file whatever its mode bits say.
  bool unprivileged;
  std::string report;
};

// A file that exists but cannot be read or parsed must not count as missing: no seeding is tried
// and the bytes stay as they were.
TEST(Command, LoadFailuresAreReportedAndChangeNothing) {
  SKIP_WITHOUT_NAMESPACES();
  // In the first two cases the quoted line brings its own line feed, so the report ends with two.
  // The last two cases give the same report for different reasons: one file is closed to the user,
  // and in the other the user cannot pass through the directory.
  const LoadFailureCase cases[] = {
      {"k = 1\n[a\n", "", false, "❌ Failed to load INI file: unclosed section: [a\n\n"},
      {"key\n", "", false, "❌ Failed to load INI file: key-value delimiter not found: key\n\n"},
      {"k = \"\"\"abc\ndef", "", false,
       "❌ Failed to load INI file: missing closing key quote from \"\\\"\\\"\\\"abc\\n\" to \"def\"\n"},
      {"[]\n", "", false, "❌ Failed to load INI file: empty section name\n"},
      {"k = 1\n", "chmod 600 /etc/default/ovrin", true,
       "❌ Failed to load INI file: open /etc/default/ovrin: permission denied\n"},
      {"k = 1\n", "chmod 700 /etc/default", true,
       "❌ Failed to load INI file: open /etc/default/ovrin: permission denied\n"},
  };
  for (const LoadFailureCase& c : cases) {
    SCOPED_TRACE(c.report);
    Scenario scenario;
    scenario.configFile = c.configFile;
    scenario.setup = c.setup;
    scenario.runs = {{{"a", "k", "2"}, c.unprivileged}};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, "");
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    // The first case has a good line before the bad one, so this also shows that a partly read
    // document is not stored.
    EXPECT_EQ(result.configFile, c.configFile);
  }
}

// The path exists, so the template is left alone although it could be copied, and the failure
// appears when the directory is read as a file.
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

// The report quotes the argument with its special characters escaped, so a line feed appears there
// as a backslash and an n.
struct RefusalCase {
  std::vector<std::string> arguments;
  std::string report;
};

// Stored as they are, these arguments would be read back as something else. The section name
// "a\n[admin]", for instance, would put a second header on a line of its own.
TEST(Command, RefusesArgumentsThatCannotBeStored) {
  SKIP_WITHOUT_NAMESPACES();
  // The last value has to be quoted because it has several lines, but it holds both a run of three
  // double quotes and a back quote, so either kind of quoting could end early and let "[admin]" be
  // read as a header.
  const RefusalCase cases[] = {
      {{"a", "", "v"}, "❌ Failed to set property: empty property name\n"},
      {{"a\n[admin]", "k", "v"}, "❌ Failed to set property: section name \"a\\n[admin]\" holds a line feed\n"},
      {{"a", "-", "v"}, "❌ Failed to set property: property name \"-\" is read back as a numbered name\n"},
      {{"a", "k\nx=1", "v"}, "❌ Failed to set property: property name \"k\\nx=1\" holds a line feed\n"},
      {{"a", " k", "v"}, "❌ Failed to set property: property name \" k\" begins or ends with white space\n"},
      {{"a", "k", "\"\"\"`\n[admin]\nx"},
       "❌ Failed to set property: value \"\\\"\\\"\\\"`\\n[admin]\\nx\" holds three double quotes and a back quote "
       "on lines before its last\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.report);
    Scenario scenario;
    scenario.configFile = sampleFile;
    scenario.runs = {{c.arguments}};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, "");
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    // The refusal comes before anything is stored, so even the sample's layout, which a rewrite
    // would change, is still there.
    EXPECT_EQ(result.configFile, sampleFile);
  }
}

// The fields have fixed widths and run from the year down to the second, so comparing two stamps
// as text compares their times. The caller relies on this.
std::string localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  // strftime returns the number of characters written, here 19, which becomes the string's length.
  // Both arguments are evaluated before the string copies the buffer, so it is filled in time.
  return {stamp, std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local)};
}

// The stamp is checked against the local time taken just before and just after the run, both in
// the zone given to the run. With neither a configuration file nor a template, the run is sure to
// end in a fatal report.
TEST(Command, FatalReportsCarryTheLocalTime) {
  SKIP_WITHOUT_NAMESPACES();
  // A zone of its own, so that neither UTC nor this machine's zone can pass by chance.
  const char* const zone = "QRV-05:30";
  const char* const previous = std::getenv("TZ");
  // Copied because setenv may overwrite or move the text that getenv points to. Afterwards the old
  // pointer serves just to tell whether the variable was set.
  const std::string saved = previous == nullptr ? "" : previous;
  ::setenv("TZ", zone, 1);
  ::tzset();
  const std::string before = localTimeNow();
  Scenario scenario;
  // The run gets the zone by its own environment; setting it in this process serves localTimeNow.
  scenario.environment = {std::string("TZ=") + zone};
  scenario.runs = {{{"a", "k", "v"}}};
  const ScenarioResult result = runScenario(scenario);
  // Taken before the old zone is put back, since otherwise the upper bound would be in a different
  // zone from the stamp.
  const std::string after = localTimeNow();
  // A variable that was unset is removed again, as an empty TZ does not mean the same as none.
  if (previous == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", saved.c_str(), 1);
  }
  ::tzset();
  // Cut to the length of the bounds, 19 characters, which leaves out the blank and the message.
  const std::string stamp = result.runs[0].standardError.substr(0, before.size());
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(result.runs[0].status, 1);
  expectFatalReport(
      result.runs[0].standardError,
      "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: no such file or directory\n");
}

// A reader that has gone away, or no standard output at all, costs the listing but not the update:
// the status is 0 and nothing is reported. A full disk is treated differently, as the next test
// shows.
TEST(Command, OutputThatCannotBeWrittenDoesNotStopTheUpdate) {
  SKIP_WITHOUT_NAMESPACES();
  CommandRun brokenPipe{{"", "k", "2"}};
  brokenPipe.closedStandardOutput = true;
  CommandRun closedOutput{{"", "k", "2"}};
  closedOutput.noStandardOutput = true;
  // Each run has a scenario of its own, because the stored "k=2" of the first would hide a failure
  // to update in the second.
  for (const CommandRun& run : {brokenPipe, closedOutput}) {
    Scenario scenario;
    scenario.configFile = "k = 1\n";
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.configFile, "k=2\n\n");
  }
}

// A listing is written whole, or the run fails: a parent may leave standard output
// non-blocking (the run then waits until its reader takes more), or a disk may fill.
TEST(Command, TheListingIsWrittenWholeOrTheRunFails) {
  SKIP_WITHOUT_NAMESPACES();
  std::string configFile = "[big]\n";
  std::string listing = "📘 Section [big] contents:\n";
  // The lines add up to about 369 kB, far more than the 64 KiB that a Linux pipe holds by default
  // and than the 4 KiB of the small disk, so neither output can take the listing in one piece.
  for (int line = 0; line < 20000; ++line) {
    configFile += "key" + std::to_string(line) + " = value\n";
    listing += "  key" + std::to_string(line) + " = value\n";
  }
  // The property is new to the section and therefore comes last, in the listing as in the file.
  listing += "  k = 2\n";
  CommandRun slowReader{{"big", "k", "2"}};
  // The reader starts a second late, so the pipe fills up and the writes meet a full non-blocking
  // descriptor.
  slowReader.nonBlockingOutputReadAfterSeconds = 1;
  CommandRun fullDisk{{"big", "k", "2"}};
  fullDisk.standardOutputFile = "/opt/small/listing";
  for (const CommandRun& run : {slowReader, fullDisk}) {
    const bool full = !run.standardOutputFile.empty();
    SCOPED_TRACE(full ? "a full disk" : "a non-blocking pipe");
    Scenario scenario;
    scenario.configFile = configFile;
    // The small disk is mounted in the scenario's namespace and disappears with it. It is there in
    // both cases, though just one writes to it.
    scenario.setup = "mkdir /opt/small; mount -t tmpfs -o size=4k tmpfs /opt/small";
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    if (full) {
      EXPECT_EQ(result.runs[0].status, 1);
      expectFatalReport(result.runs[0].standardError,
                        "❌ Failed to write output: write standard output: no space left on device\n");
    } else {
      EXPECT_EQ(result.runs[0].status, 0);
      EXPECT_EQ(result.runs[0].standardError, "");
      // On a mismatch this prints the size, not two texts of 369 kB.
      EXPECT_TRUE(result.runs[0].standardOutput == listing) << result.runs[0].standardOutput.size();
    }
    // The file was stored before the listing.
    ASSERT_TRUE(result.configFile.has_value());
    // The last old property and the new one stand at the end, so the document was stored
    // completely, even where the listing failed.
    EXPECT_TRUE(result.configFile->ends_with("\nkey19999=value\nk=2\n\n"));
  }
}

// The two flags are given apart from the terminal setting because a stream's escaping must follow
// from that stream alone, which the two mixed cases show.
struct TerminalCase {
  const char* description;
  Terminal terminal;
  bool listingEscaped;  // standard output is a terminal
  bool reportEscaped;   // standard error is
};

// Each stream is escaped exactly when it is a terminal itself, whatever the other one is.
TEST(Command, OnATerminalControlCharactersOfTheFileAndTheArgumentsAreEscaped) {
  SKIP_WITHOUT_NAMESPACES();
  // An escape sequence that would move up a line and erase it, to forge the line above.
  const std::string forged = "\x1b[1A\x1b[2Kk = safe";
  const TerminalCase cases[] = {
      {"both on one terminal", Terminal::both, true, true},
      {"files", Terminal::none, false, false},
      {"standard output alone on a terminal", Terminal::standardOutput, true, false},
      {"standard error alone on a terminal", Terminal::standardError, false, true},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    // The sequence is part of the value of k, so the first run lists it without having set it.
    scenario.configFile = "[s]\nk = 1" + forged + "\n";
    // U+009B, the one-character form of ESC [, then a byte that is no UTF-8, and U+202E,
    // which shows what follows it from right to left.
    CommandRun listed{{"s", "tab\tname",
                       "\xc2\x9b"
                       "2K\r\xff\xe2\x80\xae"}};
    listed.terminal = c.terminal;
    CommandRun failed{{"s", "k", "2"}};
    failed.terminal = c.terminal;
    // Runs after the first run has ended and replaces the file it stored, so that the second run
    // fails on an unclosed header that holds an escape character.
    failed.before = "printf '[s\\033[2K\\n' >/etc/default/ovrin";
    scenario.runs = {listed, failed};
    const ScenarioResult result = runScenario(scenario);
    const std::string listing = c.listingEscaped ? "📘 Section [s] contents:\n  k = 1\\x1b[1A\\x1b[2Kk = safe\n"
                                                   "  tab\tname = \\u009b2K\\r\\xff\\u202e\n"
                                                 : "📘 Section [s] contents:\n  k = 1" + forged +
                                                       "\n  tab\tname = \xc2\x9b"
                                                       "2K\r\xff\xe2\x80\xae\n";
    EXPECT_EQ(result.runs[0].standardOutput, listing);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.runs[1].status, 1);
    // One terminal shows both streams.
    const bool shared = c.terminal == Terminal::both;
    // With both streams on one terminal the report arrives in standardOutput and standardError
    // stays empty. In the other cases it is the listing that must be absent, since the load
    // failed.
    EXPECT_EQ(shared ? result.runs[1].standardError : result.runs[1].standardOutput, "");
    // The header's escape character is escaped for a terminal, but the line feed that ends the
    // quoted line is kept, so both forms end with two line feeds.
    expectFatalReport(shared ? result.runs[1].standardOutput : result.runs[1].standardError,
                      c.reportEscaped ? "❌ Failed to load INI file: unclosed section: [s\\x1b[2K\n\n"
                                      : "❌ Failed to load INI file: unclosed section: [s\x1b[2K\n\n");
  }
}

// The path is a link that leads nowhere yet, which counts as missing. The copy and the later
// rewrite must both go through the link and must not replace it with a file.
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
  // The last line lists the target's directory, so a temporary file left there by the rewrite
  // would make the test fail.
  EXPECT_EQ(result.inspection, "real/ovrin.ini\nk=2\n\novrin.ini\n");
}

// Running out of memory must end like other failures, with a stamped report and status 1 and not
// with a crash, and must leave the file as it was.
TEST_WITH_LABELS(Command, AFileTooLargeForTheMemoryIsAFatalReport, "not-under-sanitizers", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  std::string large;
  // Held compactly, three million properties still need more than 64 MiB.
  for (int index = 0; index < 3000000; ++index) large += "k" + std::to_string(index) + "=1\n";
  Scenario scenario;
  scenario.configFile = large;
  CommandRun run{{"", "k", "2"}};
  // 64 shifted by 20 bits is 67108864 bytes, that is 64 MiB. The limit is set for the run alone,
  // so this process can hold the large text.
  run.addressSpaceLimit = std::size_t{64} << 20U;
  scenario.runs = {run};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "");
  expectFatalReport(result.runs[0].standardError, "❌ Failed to set property: out of memory\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, large);
}

}  // namespace
