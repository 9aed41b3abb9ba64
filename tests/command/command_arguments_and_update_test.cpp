// The command's arguments as an administrator meets them: the usage line, the update
// they ask for and its listing, the arguments it refuses, and files it cannot load.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"
#include "test_labels.h"

namespace {

const std::string usageLine = "Usage: quorvel <section> <property> <value>\n";

TEST(Command, AnyOtherArgumentCountPrintsTheUsageLineAndTouchesNothing) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.templateFile = "k = v\n";
  scenario.runs = {{{}}, {{"a", "b"}}, {{"a", "b", "c", "d"}}, {{"", "", "", ""}}};
  scenario.inspect = "ls -A /etc/default";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_EQ(run.standardOutput, usageLine);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_EQ(result.inspection, "");
}

const std::string sampleFile =
    "top = 1\n"
    "[a]\n"
    "k = 1\n"
    "j = 2\n"
    "[a.b]\n"
    "[other]\n"
    "x = y\n";

struct UpdateCase {
  std::vector<std::string> arguments;
  std::string listing;
  std::string configFile;
};

TEST(Command, SetsThePropertyListsTheSectionAndStoresTheDocument) {
  SKIP_WITHOUT_NAMESPACES();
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
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    Scenario scenario;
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
  std::string setup;
  bool unprivileged;
  std::string report;
};

TEST(Command, LoadFailuresAreReportedAndChangeNothing) {
  SKIP_WITHOUT_NAMESPACES();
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
    EXPECT_EQ(result.configFile, c.configFile);
  }
}

struct RefusalCase {
  std::vector<std::string> arguments;
  std::string report;
};

TEST(Command, RefusesArgumentsThatCannotBeStored) {
  SKIP_WITHOUT_NAMESPACES();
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
    EXPECT_EQ(result.configFile, sampleFile);
  }
}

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
  run.addressSpaceLimit = std::size_t{64} << 20U;
  scenario.runs = {run};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "");
  expectFatalReport(result.runs[0].standardError, "❌ Failed to set property: out of memory\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, large);
}

}  // namespace
