// I/O faults that a tmpfs cannot produce, injected into the real binary: every failed
// write is reported and leaves no partial configuration file that a later run would
// take for a good one.

#include <gtest/gtest.h>

#include "command_runner.h"

namespace {

Scenario withFaults(const std::string& faults) {
  Scenario scenario;
  scenario.environment = {std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY, "QUORVEL_TEST_FAULTS=" + faults,
                          "ASAN_OPTIONS=verify_asan_link_order=0"};
  return scenario;
}

struct RewriteFaultCase {
  const char* faults;
  std::string report;  // empty when the run succeeds
};

TEST(IoFault, FailedWritesOfTheRewriteAreReported) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string writeFailed = "❌ Failed to write config file: write /etc/default/ovrin: input/output error\n";
  const RewriteFaultCase cases[] = {
      {"short-writes", ""},
      {"write-error", writeFailed},
      {"truncate-error", writeFailed},
      {"fsync-error", writeFailed},
      {"close-error", writeFailed},
      {"read-error", "❌ Failed to load INI file: read /etc/default/ovrin: input/output error\n"},
  };
  for (const RewriteFaultCase& c : cases) {
    SCOPED_TRACE(c.faults);
    Scenario scenario = withFaults(c.faults);
    scenario.configFile = "[s]\nk = 1\n";
    scenario.runs = {{{"s", "k", "a value longer than one short write"}}};
    const ScenarioResult result = runScenario(scenario);
    if (c.report.empty()) {
      EXPECT_EQ(result.runs[0].standardError, "");
      EXPECT_EQ(result.runs[0].status, 0);
      EXPECT_EQ(result.configFile, "\n[s]\nk=a value longer than one short write\n\n");
    } else {
      expectFatalReport(result.runs[0].standardError, c.report);
      EXPECT_EQ(result.runs[0].status, 1);
    }
  }
}

TEST(IoFault, SeedingWorksWithoutUnnamedFiles) {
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
  EXPECT_EQ(result.inspection, "644\novrin\n");
}

TEST(IoFault, AFailedCopyLeavesNoConfigurationFile) {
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
    EXPECT_EQ(result.inspection, "");
  }
}

}  // namespace
