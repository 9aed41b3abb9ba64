// How the command stores the document: a failure to write, or a run ended while it
// writes, leaves the former text and no new file; what killed runs left is removed.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "command_runner.h"
#include "test_labels.h"

namespace {

TEST(Rewrite, AReadOnlyFileSystemIsReportedAfterTheListing) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = "mount -o remount,ro /etc/default";
  scenario.runs = {{{"", "k", "2"}}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [] contents:\n  k = 2\n");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to open file for writing: open /etc/default/ovrin: read-only file system\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, "k = 1\n");
}

struct WriteFailureCase {
  const char* description;
  std::string etcDefaultOptions;
  std::string setup;
  std::string value;
  std::string report;
};

// Whether the file is replaced or written in place, a write that fails leaves the former
// text: a new file is dropped, and in place the space is reserved before the first byte.
TEST(Rewrite, WriteFailuresKeepTheFormerText) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string former = "; " + std::string(3000, 'x') + "\nk = 1\n";
  const std::string noSpace = "❌ Failed to write config file: write /etc/default/ovrin: no space left on device\n";
  const WriteFailureCase cases[] = {
      {"a full disk", "size=8k", "", std::string(9000, 'v'), noSpace},
      // (A folder of root's: a second link in a folder that everyone may write is refused.)
      {"a full disk, in place", "mode=755,size=8k", "ln /etc/default/ovrin /etc/default/second", std::string(9000, 'v'),
       noSpace},
  };
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = former;
    scenario.etcDefaultOptions = c.etcDefaultOptions;
    scenario.setup = c.setup;
    scenario.runs = {{{"", "k", c.value}}};
    scenario.inspect = "ls -A /etc/default; cat /etc/default/*";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_TRUE(result.runs[0].standardOutput == "📘 Section [] contents:\n  k = " + c.value + "\n")
        << result.runs[0].standardOutput.substr(0, 100);
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_EQ(result.configFile, former);
    EXPECT_EQ(result.inspection,
              c.setup.empty() ? ".ovrin.lock\novrin\n" + former : ".ovrin.lock\novrin\nsecond\n" + former + former);
  }
}

TEST(Rewrite, AFileThatCannotBeOpenedForWritingIsUnchanged) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = "chmod 644 /etc/default/ovrin";
  scenario.runs = {{{"", "k", "2"}, true}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [] contents:\n  k = 2\n");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to open file for writing: open /etc/default/ovrin: permission denied\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, "k = 1\n");
}

struct StaleFilesCase {
  const char* description;
  std::string configFile;
  std::string setup;
};

// What runs that were killed left beside the file (and beside the lock file, where one
// replaced a foreign lock file) is removed by the next run that holds a lock, whether it
// changes the file or not, and nothing else: not a name of another length, of another
// file, or of anything but a regular file.
TEST(Rewrite, RemovesTheNewFilesThatKilledRunsLeftAndNothingElse) {
  SKIP_WITHOUT_NAMESPACES();
  const StaleFilesCase cases[] = {
      {"a run that changes the file", "k = 1\n", ""},
      {"a run that changes nothing", "k=2\n\n", ""},
      // Other users' runs, which take no lock file, lock the file itself to write it.
      {"a file that the group may write", "k = 1\n", "chgrp 65534 ovrin; chmod 664 ovrin"},
  };
  for (const StaleFilesCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = c.configFile;
    scenario.setup =
        "cd /etc/default; mkdir /opt/elsewhere\n"
        "printf 'k=0\\n' >.ovrin.quorvel-Stale1; printf 'k=0\\n' >.ovrin.quorvel-Stale2\n"
        "touch .ovrin.quorvel-Short .ovrin.quorvel-TooLong .other.quorvel-Other1 ..ovrin.lock.quorvel-Locked\n"
        "mkdir .ovrin.quorvel-Folder; ln -s /opt/elsewhere .ovrin.quorvel-Linked; mkfifo .ovrin.quorvel-A-FIFO\n"
        "ln -s /opt/nowhere .ovrin.quorvel-Broken\n" +
        c.setup;
    scenario.runs = {{{"", "k", "2"}}};
    scenario.inspect = "ls -A /etc/default; ls -A /opt/elsewhere";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.configFile, "k=2\n\n");
    EXPECT_EQ(result.inspection,
              ".other.quorvel-Other1\n.ovrin.lock\n.ovrin.quorvel-A-FIFO\n.ovrin.quorvel-Broken\n"
              ".ovrin.quorvel-Folder\n.ovrin.quorvel-Linked\n.ovrin.quorvel-Short\n.ovrin.quorvel-TooLong\novrin\n");
  }
}

struct EndingSignalCase {
  const char* description;
  const char* faults;
  const char* pauseBefore;
  int signal;
  bool stored;  // whether the new text was in place before the signal ended the run
};

// A run ended by SIGTERM, SIGINT or SIGHUP leaves no new file behind under a name: where
// the file system has no unnamed files, the new file has one from the start.
TEST_WITH_LABELS(Rewrite, ARunEndedByASignalLeavesNoNewFile, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const EndingSignalCase cases[] = {
      {"SIGTERM while the new file is written", "no-unnamed-files", "fchown", SIGTERM, false},
      {"SIGINT while the new file is written", "no-unnamed-files", "fchown", SIGINT, false},
      {"SIGHUP while the new file is written", "no-unnamed-files", "fchown", SIGHUP, false},
      // Between the swap and the removal of the former file, signals wait.
      {"SIGTERM as the new file takes the name", "", "renameat2", SIGTERM, true},
  };
  for (const EndingSignalCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "k = 1\n";
    scenario.setup = "mkdir -m 1777 /opt/pause";
    scenario.runs = {pausingRun({"", "k", "2"}, c.pauseBefore,
                                "kill -" + std::to_string(c.signal) + " $QUORVEL_RUN_PID",
                                {std::string("QUORVEL_TEST_FAULTS=") + c.faults})};
    scenario.inspect = "ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
    EXPECT_EQ(result.runs[0].status, 128 + c.signal);
    EXPECT_EQ(result.configFile, c.stored ? "k=2\n\n" : "k = 1\n");
    EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
  }
}

}  // namespace
