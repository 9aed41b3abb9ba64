// I/O faults that a tmpfs cannot produce, injected into the real binary: every failed
// write is reported and leaves no partial configuration file that a later run would
// take for a good one.

#include <gtest/gtest.h>

#include "command_runner.h"
#include "test_labels.h"

namespace {

Scenario withFaults(const std::string& faults) {
  Scenario scenario;
  scenario.environment = withFaultInjection({"QUORVEL_TEST_FAULTS=" + faults});
  return scenario;
}

const std::string formerText = "; " + std::string(100, '-') + "\n[s]\nk = 1\n";
const std::string newText = "\n[s]\nk=a value longer than one short write\n\n";
// A shorter text written in place first covers the former tail with line feeds.
const std::string newTextCoveringFormer = newText + std::string(formerText.size() - newText.size(), '\n');

struct RewriteOutcome {
  std::string report;  // empty when the run succeeds
  std::string configFile;
};

struct RewriteFaultCase {
  const char* faults;
  RewriteOutcome replaced;  // when the rewrite replaces the file
  RewriteOutcome inPlace;   // when the rewrite writes the file in place
};

TEST_WITH_LABELS(IoFault, FailedWritesOfTheRewriteAreReported, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const std::string writeFailed = "❌ Failed to write config file: write /etc/default/ovrin: input/output error\n";
  const std::string flushFailed =
      "❌ Failed to flush config folder: fsync /etc/default: input/output error; the new text is in "
      "/etc/default/ovrin but may not survive a power cut\n";
  const std::string loadFailed = "❌ Failed to load INI file: read /etc/default/ovrin: input/output error\n";
  const RewriteFaultCase cases[] = {
      {"short-writes", {"", newText}, {"", newText}},
      {"write-error", {writeFailed, formerText}, {writeFailed, formerText}},
      // A new file is never truncated.
      {"truncate-error", {"", newText}, {writeFailed, newTextCoveringFormer}},
      {"fsync-error", {writeFailed, formerText}, {writeFailed, newTextCoveringFormer}},
      {"close-error", {writeFailed, formerText}, {writeFailed, newText}},
      // A file written in place is not renamed.
      {"rename-error", {writeFailed, formerText}, {"", newText}},
      {"read-error", {loadFailed, formerText}, {loadFailed, formerText}},
      // After the rename the new text is in place, and the report says so.
      {"folder-fsync-error", {flushFailed, newText}, {"", newText}},
  };
  for (const RewriteFaultCase& c : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.faults) + (inPlace ? ", in place" : ", replaced"));
      Scenario scenario = withFaults(c.faults);
      scenario.configFile = formerText;
      // A second hard link keeps the file where it is.
      if (inPlace) scenario.setup = "ln /etc/default/ovrin /etc/default/second-link";
      scenario.runs = {{{"s", "k", "a value longer than one short write"}}};
      scenario.inspect = "ls -A /etc/default";
      const ScenarioResult result = runScenario(scenario);
      const RewriteOutcome& expected = inPlace ? c.inPlace : c.replaced;
      if (expected.report.empty()) {
        EXPECT_EQ(result.runs[0].standardError, "");
        EXPECT_EQ(result.runs[0].status, 0);
      } else {
        expectFatalReport(result.runs[0].standardError, expected.report);
        EXPECT_EQ(result.runs[0].status, 1);
      }
      EXPECT_EQ(result.configFile, expected.configFile);
      EXPECT_EQ(result.inspection, inPlace ? ".ovrin.lock\novrin\nsecond-link\n" : ".ovrin.lock\novrin\n");
    }
  }
}

TEST_WITH_LABELS(IoFault, SeedingWorksWithoutUnnamedFiles, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario = withFaults("no-unnamed-files,short-writes");
  scenario.templateFile = "[s]\nk = 1\n";
  scenario.runs = {{{"s", "j", "2"}}};
  scenario.inspect = "stat -c %a /etc/default/ovrin; ls -A /etc/default";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput,
            "🆕 Copied default config from /opt/config/ovrin.default.ini to /etc/default/ovrin\n"
            "📘 Section [s] contents:\n  k = 1\n  j = 2\n");
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.configFile, "\n[s]\nk=1\nj=2\n\n");
  EXPECT_EQ(result.inspection, "644\n.ovrin.lock\novrin\n");
}

TEST_WITH_LABELS(IoFault, AFailedCopyLeavesNoConfigurationFile, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  for (const char* faults : {"write-error", "no-unnamed-files,write-error", "fsync-error"}) {
    SCOPED_TRACE(faults);
    Scenario scenario = withFaults(faults);
    scenario.templateFile = "[s]\nk = 1\n";
    scenario.runs = {{{"s", "j", "2"}}};
    scenario.inspect = "ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    expectFatalReport(result.runs[0].standardError,
                      "❌ Failed to copy default config content: write /etc/default/ovrin: input/output error\n");
    EXPECT_EQ(result.runs[0].standardOutput, "");
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_EQ(result.configFile, std::nullopt);
    EXPECT_EQ(result.inspection, ".ovrin.lock\n");
  }
}

}  // namespace

struct RestrictedSystemCase {
  const char* description;
  const char* faults;
};

// A user who is not root, on their own folder, seeds the file from a template that only
// root may write and then changes a value past the start of the file, where the kernel or
// a sandbox refuses what this machine's kernel allows: linking a file by its descriptor
// (before Linux 6.10 it needs CAP_DAC_READ_SEARCH), /proc (a chroot), copy_file_range (a
// system-call filter).
TEST_WITH_LABELS(IoFault, ARunWorksWhereTheKernelOrASandboxRefusesCalls, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const RestrictedSystemCase cases[] = {
      {"no link by descriptor", "no-link-by-descriptor"},
      {"no link by descriptor and no /proc", "no-link-by-descriptor,no-proc"},
      {"no link by descriptor, no /proc and no unnamed files", "no-link-by-descriptor,no-proc,no-unnamed-files"},
      {"copy_file_range refused", "copy-range-refused"},
      // Then the open for writing tells whether the file can be written.
      {"no faccessat2", "no-faccessat2"},
      {"faccessat refused", "faccessat-refused"},
  };
  for (const RestrictedSystemCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario = withFaults(c.faults);
    scenario.templateFile = "[s]\nk = 1\n";
    scenario.setup = "chown 65534:65534 /etc/default; chmod 444 /opt/config/ovrin.default.ini";
    scenario.runs = {{{"s", "j", "2"}, true}, {{"s", "j", "3"}, true}};
    scenario.inspect = "stat -c '%a %u' /etc/default/ovrin; ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    for (const RunResult& run : result.runs) {
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(run.status, 0);
    }
    EXPECT_EQ(result.runs[0].standardOutput,
              "🆕 Copied default config from /opt/config/ovrin.default.ini to /etc/default/ovrin\n"
              "📘 Section [s] contents:\n  k = 1\n  j = 2\n");
    EXPECT_EQ(result.configFile, "\n[s]\nk=1\nj=3\n\n");
    // The lock file is root's, made before the runs; nothing else is left beside the file.
    EXPECT_EQ(result.inspection, "644 65534\n.ovrin.lock\novrin\n");
  }
}
