// An unfriendly environment: closed standard streams, special files where files are
// expected, locks held by others, and resource limits. Every run ends, with a report or
// with its work done, and damages nothing.

#include <gtest/gtest.h>

#include <csignal>

#include "command_runner.h"

namespace {

TEST(HostileSurroundings, ClosedStandardStreamsNeverReceiveTheFile) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string former = "; " + std::string(3000, 'x') + "\nk = 1\n";
  Scenario scenario;
  scenario.configFile = former;
  scenario.etcDefaultOptions = "size=8k";
  CommandRun failing{{"", "k", std::string(9000, 'v')}};
  failing.noStandardOutput = true;
  failing.noStandardError = true;
  failing.noStandardInput = true;
  CommandRun outputOnly = failing;
  outputOnly.noStandardInput = false;
  scenario.runs = {failing, outputOnly, {{"", "k", "2"}}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.runs[1].status, 1);
  EXPECT_EQ(result.runs[2].status, 0);
  EXPECT_EQ(result.runs[2].standardError, "");
  EXPECT_EQ(result.configFile, "k=2\n\n");
}

struct SpecialFileCase {
  const char* description;
  std::string setup;
  std::string report;
  std::string inspection;
};

TEST(HostileSurroundings, OnlyRegularFilesAreRead) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string configRefused = "❌ Failed to load INI file: open /etc/default/ovrin: not a regular file\n";
  const std::string templateRefused =
      "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: not a regular file\n";
  const SpecialFileCase cases[] = {
      {"a FIFO as the file", "mkfifo /etc/default/ovrin", configRefused, ".ovrin.lock\novrin\n"},
      {"a FIFO as the template", "mkfifo /opt/config/ovrin.default.ini", templateRefused, ".ovrin.lock\n"},
      {"a link to /dev/zero as the file", "ln -s /dev/zero /etc/default/ovrin", configRefused, ".ovrin.lock\novrin\n"},
      {"a socket as the file", "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"/etc/default/ovrin\")'",
       configRefused, ".ovrin.lock\novrin\n"},
      {"a link to /dev/zero as the template", "ln -s /dev/zero /opt/config/ovrin.default.ini", templateRefused,
       ".ovrin.lock\n"},
  };
  for (const SpecialFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.setup = c.setup;
    // The second run finds the lock free.
    scenario.runs = {{{"s", "k", "v"}}, {{"s", "k", "v"}}};
    scenario.inspect = "ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    for (const RunResult& run : result.runs) {
      EXPECT_FALSE(run.timedOut);
      EXPECT_LT(run.seconds, 5);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.standardOutput, "");
      expectFatalReport(run.standardError, c.report);
    }
    EXPECT_EQ(result.inspection, c.inspection);
  }
}

TEST(HostileSurroundings, ATemplateLargerThanTheFreeSpaceFailsAtOnce) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.etcDefaultOptions = "size=1m";
  scenario.setup =
      "truncate -s 1G /opt/config/ovrin.default.ini\n"
      "df --output=avail /etc/default >/opt/free";
  scenario.runs = {{{"s", "k", "v"}}};
  scenario.inspect = "ls -A /etc/default; df --output=avail /etc/default | cmp -s - /opt/free && echo same free space";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_LT(result.runs[0].seconds, 2);
  EXPECT_EQ(result.runs[0].status, 1);
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to copy default config content: write /etc/default/ovrin: no space left on device\n");
  EXPECT_EQ(result.inspection, ".ovrin.lock\nsame free space\n");
}

// Starts a process of uid 65534 that holds a lock (flock options) on path for a while.
std::string unprivilegedHolder(const std::string& options, const std::string& path) {
  return "setpriv --reuid=65534 --regid=65534 --clear-groups flock -o " + options + " " + path + " sleep 30 " +
         ">/dev/null 2>&1 & echo $! >>/opt/holders\n";
}

TEST(HostileSurroundings, AnotherUserCannotHoldTheLockAgainstRoot) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = unprivilegedHolder("-x", "/etc/default") + unprivilegedHolder("-s", "/etc/default/ovrin") +
                   unprivilegedHolder("-x", "/etc/default/ovrin") + "sleep 0.3";
  scenario.runs = {{{"", "k", "2"}}, {{"", "k", "3"}}};
  // Once the lock file exists, they try that too.
  scenario.runs[1].before = unprivilegedHolder("-x", "/etc/default/.ovrin.lock") +
                            unprivilegedHolder("-s", "/etc/default/.ovrin.lock") + "sleep 0.3";
  scenario.inspect = "stat -c '%a %U' /etc/default/.ovrin.lock; kill $(cat /opt/holders) 2>/dev/null || true";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(run.seconds, 5);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(result.configFile, "k=3\n\n");
  EXPECT_EQ(result.inspection, "600 root\n");
}

TEST(HostileSurroundings, ALockHeldTooLongEndsTheRunAndChangesNothing) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup =
      "flock -o /etc/default/.ovrin.lock sleep 25 >/dev/null 2>&1 & echo $! >/opt/holder\n"
      "sleep 0.3";
  // The wait ends in time whatever the parent did to the signals a timer would use.
  CommandRun blocked{{"", "k", "3"}};
  blocked.blockedSignals = {SIGALRM, SIGVTALRM, SIGPROF};
  CommandRun ignored{{"", "k", "4"}};
  ignored.ignoredSignals = {SIGALRM, SIGVTALRM, SIGPROF};
  scenario.runs = {{{"", "k", "2"}}, blocked, ignored};
  scenario.concurrent = true;
  scenario.inspect = "kill $(cat /opt/holder); stat -c %a /etc/default/.ovrin.lock";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_GE(run.seconds, 14.5);
    EXPECT_LT(run.seconds, 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardOutput, "");
    expectFatalReport(run.standardError,
                      "❌ Failed to lock config file: lock /etc/default/.ovrin.lock: held by another process for "
                      "more than 15 seconds\n");
  }
  EXPECT_EQ(result.configFile, "k = 1\n");
  EXPECT_EQ(result.inspection, "600\n");
}

TEST(HostileSurroundings, AFileSizeLimitGivesAReportAndKeepsTheFormerText) {
  SKIP_WITHOUT_NAMESPACES();
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "replaced");
    Scenario scenario;
    scenario.configFile = "k = 1\n";
    if (inPlace) scenario.setup = "ln /etc/default/ovrin /etc/default/second";
    CommandRun run{{"", "k", std::string(4000, 'v')}};
    run.fileSizeLimit = 1024;
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, 1);
    expectFatalReport(result.runs[0].standardError,
                      "❌ Failed to write config file: write /etc/default/ovrin: file too large\n");
    EXPECT_EQ(result.configFile, "k = 1\n");
  }
}

}  // namespace
