// Whatever stops a run, and whoever reads the file meanwhile, meets the former text or
// the new one, never a mix; and nothing that a stopped run left is kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>

#include "command_runner.h"

namespace {

std::vector<std::string> withFaultInjection(std::vector<std::string> variables) {
  variables.push_back(std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY);
  variables.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return variables;
}

// Prints which text the configuration file holds: "former" (/opt/former), "new"
// (/opt/new) or "neither".
const std::string whichText =
    "if cmp -s /etc/default/ovrin /opt/former; then echo former; elif cmp -s /etc/default/ovrin /opt/new; then echo "
    "new; else echo neither; fi";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The position of the first line at or after from that begins with prefix, or the
// number of lines.
std::size_t findLine(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
  while (from < lines.size() && !lines[from].starts_with(prefix)) ++from;
  return from;
}

// The file-system calls on /etc/default of one run that sets k, in order.
std::vector<std::string> traceRewrite(const std::string& faults) {
  Scenario scenario;
  scenario.configFile = "; a comment\n[s]\nk = 1\n";
  scenario.runs = {{{"s", "k", "2"}}};
  scenario.runs[0].environment = withFaultInjection({"QUORVEL_TEST_TRACE=/opt/trace", "QUORVEL_TEST_FAULTS=" + faults});
  scenario.inspect = "cat /opt/trace";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 0);
  return linesOf(result.inspection);
}

TEST(CrashSafety, TheNewTextIsOnDiskBeforeTheRenameAndTheFolderAfterIt) {
  SKIP_WITHOUT_NAMESPACES();
  for (const char* faults : {"", "no-unnamed-files"}) {
    SCOPED_TRACE(faults);
    const std::vector<std::string> calls = traceRewrite(faults);
    std::ostringstream trace;
    for (const std::string& call : calls) trace << call << "\n";
    SCOPED_TRACE(trace.str());
    const std::size_t rename = findLine(calls, "renameat /etc/default/ovrin");
    ASSERT_LT(rename, calls.size());
    std::size_t lastWrite = calls.size();
    for (std::size_t line = 0; line < rename; ++line) {
      if (calls[line].starts_with("pwrite ")) lastWrite = line;
    }
    ASSERT_LT(lastWrite, rename);
    const std::string newFile = calls[lastWrite].substr(std::string("pwrite ").size());
    EXPECT_NE(newFile, "/etc/default/ovrin");
    EXPECT_LT(findLine(calls, "fsync " + newFile, lastWrite), rename);
    EXPECT_LT(findLine(calls, "fsync /etc/default", rename), calls.size());
  }
}

TEST(CrashSafety, ACrashAtAnyStepLeavesTheFormerOrTheNewText) {
  SKIP_WITHOUT_NAMESPACES();
  for (const char* faults : {"", "no-unnamed-files"}) {
    SCOPED_TRACE(faults);
    const std::size_t steps = traceRewrite(faults).size();
    ASSERT_GT(steps, 10U);
    std::size_t former = 0;
    std::size_t renewed = 0;
    for (std::size_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE("crash at step " + std::to_string(step));
      Scenario scenario;
      scenario.configFile = "; a comment\n[s]\nk = 1\n";
      scenario.setup = "cp /etc/default/ovrin /opt/former; printf '\\n[s]\\nk=2\\n\\n' >/opt/new";
      scenario.runs = {{{"s", "k", "2"}}, {{"other", "j", "3"}}};
      scenario.runs[0].environment = withFaultInjection(
          {"QUORVEL_TEST_CRASH_AT=" + std::to_string(step), "QUORVEL_TEST_FAULTS=" + std::string(faults)});
      scenario.runs[0].after = whichText;
      // The next run removes what the crashed one left.
      scenario.inspect = "ls -A /etc/default";
      const ScenarioResult result = runScenario(scenario);
      EXPECT_EQ(result.runs[0].status, 99);
      former += result.runs[0].inspection == "former\n" ? 1U : 0U;
      renewed += result.runs[0].inspection == "new\n" ? 1U : 0U;
      EXPECT_TRUE(result.runs[0].inspection == "former\n" || result.runs[0].inspection == "new\n")
          << result.runs[0].inspection;
      EXPECT_EQ(result.runs[1].status, 0);
      EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
    }
    EXPECT_EQ(former + renewed, steps);
    EXPECT_GT(former, 0U);
    EXPECT_GT(renewed, 0U);
    std::cout << "crash at every step (" << (*faults != 0 ? faults : "unnamed new file") << "): " << steps
              << " steps, former " << former << ", new " << renewed << ", neither " << steps - former - renewed << "\n";
  }
}

struct KillShape {
  const char* description;
  std::string configFile;
  std::vector<std::string> arguments;
};

// Comments that the rewrite drops make the file shorter; "-" names, written as "#1"
// and so on in quotes, make it longer.
std::vector<KillShape> killShapes() {
  std::string shrinking;
  std::string growing;
  for (int line = 0; line < 60000; ++line) {
    shrinking +=
        "; comment " + std::to_string(line) + " of the settings below\nkey" + std::to_string(line) + " = value\n";
  }
  for (int line = 0; line < 400000; ++line) growing += "- = v\n";
  return {{"shrinks", shrinking, {"", "key7", "changed"}}, {"grows", growing, {"", "extra", "1"}}};
}

TEST(CrashSafety, AKillAtAnyMomentLeavesTheFormerOrTheNewText) {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int kills = 20;
  for (const KillShape& shape : killShapes()) {
    SCOPED_TRACE(shape.description);
    // One whole run first, for the new text and for how long a run takes.
    Scenario measure;
    measure.configFile = shape.configFile;
    measure.runs = {{shape.arguments}};
    const ScenarioResult measured = runScenario(measure);
    ASSERT_EQ(measured.runs[0].status, 0);
    const double runSeconds = measured.runs[0].seconds;

    Scenario scenario;
    scenario.configFile = shape.configFile;
    scenario.setup = "cp /etc/default/ovrin /opt/former";
    scenario.runs.push_back({shape.arguments});
    scenario.runs.back().after = "cp /etc/default/ovrin /opt/new";
    for (int kill = 0; kill < kills; ++kill) {
      CommandRun run{shape.arguments};
      run.before = "cp /opt/former /etc/default/ovrin";
      run.signal = SIGKILL;
      run.signalAfterMicroseconds = static_cast<long>(runSeconds * 1e6 * 1.2 * kill / kills);
      run.after = whichText;
      scenario.runs.push_back(run);
    }
    scenario.runs.push_back({shape.arguments});
    scenario.inspect = "ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    std::size_t former = 0;
    std::size_t renewed = 0;
    for (std::size_t run = 1; run <= kills; ++run) {
      former += result.runs[run].inspection == "former\n" ? 1U : 0U;
      renewed += result.runs[run].inspection == "new\n" ? 1U : 0U;
    }
    EXPECT_EQ(former + renewed, static_cast<std::size_t>(kills));
    EXPECT_EQ(result.runs.back().status, 0);
    EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
    std::cout << "kills while the file " << shape.description << ": " << kills << ", former " << former << ", new "
              << renewed << ", neither " << kills - former - renewed << "\n";
  }
}

TEST(CrashSafety, ReadersSeeOnlyTextsThatARunStored) {
  SKIP_WITHOUT_NAMESPACES();
  std::string configFile;
  for (int line = 0; line < 40000; ++line) configFile += "; comment\nkey" + std::to_string(line) + " = value\n";
  Scenario scenario;
  scenario.configFile = configFile;
  scenario.setup =
      "md5sum </etc/default/ovrin >/opt/stored\n"
      "(while [ ! -e /opt/stop ]; do md5sum </etc/default/ovrin; done >/opt/reads 2>&1) &\n"
      "sleep 0.05";
  for (int run = 0; run < 20; ++run) {
    scenario.runs.push_back({{"", "key" + std::to_string(run * 7), std::to_string(run)}});
    scenario.runs.back().after = "md5sum </etc/default/ovrin >>/opt/stored";
  }
  scenario.inspect =
      "touch /opt/stop; sleep 0.3\n"
      "[ \"$(wc -l </opt/reads)\" -gt 20 ] && echo many reads\n"
      "sort -u /opt/reads | grep -v -x -F -f /opt/stored || true";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.inspection, "many reads\n");
}

TEST(CrashSafety, SignalsWaitUntilAnInPlaceWriteIsComplete) {
  SKIP_WITHOUT_NAMESPACES();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGVTALRM}) {
    SCOPED_TRACE(signal);
    Scenario scenario;
    scenario.configFile = "; " + std::string(1000, '-') + "\n[s]\nk = 1\n";
    // A second hard link keeps the file where it is.
    scenario.setup = "ln /etc/default/ovrin /etc/default/second";
    scenario.runs = {{{"s", "k", "2"}}};
    scenario.runs[0].environment = withFaultInjection({"QUORVEL_TEST_SIGNAL=" + std::to_string(signal)});
    scenario.inspect = "cat /etc/default/second";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, 128 + signal);
    EXPECT_EQ(result.configFile, "\n[s]\nk=2\n\n");
    EXPECT_EQ(result.inspection, "\n[s]\nk=2\n\n");
  }
}

}  // namespace

namespace {

struct AllocationShape {
  const char* description;
  std::string setup;
};

TEST(CrashSafety, AnAllocationFailureAtAnyPointLeavesTheFormerOrTheNewText) {
  SKIP_WITHOUT_NAMESPACES();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail";
#endif
  const std::string formerText = "; " + std::string(300, '-') + "\n[s]\nk = 1\n";
  const AllocationShape shapes[] = {{"replaced", ""},
                                    {"written in place", "ln /etc/default/ovrin /etc/default/second\n"}};
  for (const AllocationShape& shape : shapes) {
    SCOPED_TRACE(shape.description);
    const std::string preload = std::string("LD_PRELOAD=") + ALLOCATION_FAULTS_LIBRARY;
    Scenario count;
    count.configFile = formerText;
    count.setup = shape.setup;
    count.runs = {{{"s", "k", "2"}}};
    count.runs[0].environment = {preload, "QUORVEL_TEST_COUNT_ALLOCATIONS=/opt/allocations"};
    count.inspect = "cat /opt/allocations";
    const ScenarioResult counted = runScenario(count);
    ASSERT_EQ(counted.runs[0].status, 0);
    const long allocations = std::stol(counted.inspection);
    ASSERT_GT(allocations, 10);

    Scenario scenario;
    scenario.configFile = formerText;
    scenario.setup = shape.setup + "cp /etc/default/ovrin /opt/former; printf '\\n[s]\\nk=2\\n\\n' >/opt/new";
    for (long failing = 1; failing <= allocations; ++failing) {
      CommandRun run{{"s", "k", "2"}};
      run.environment = {preload, "QUORVEL_TEST_FAIL_ALLOCATION=" + std::to_string(failing)};
      run.before = "cp /opt/former /etc/default/ovrin; rm -f /opt/allocation-failed";
      run.after = whichText + "; [ -e /opt/allocation-failed ] && echo failed";
      scenario.runs.push_back(run);
    }
    const ScenarioResult result = runScenario(scenario);
    std::size_t former = 0;
    for (std::size_t index = 0; index < result.runs.size(); ++index) {
      const RunResult& run = result.runs[index];
      SCOPED_TRACE("allocation " + std::to_string(index + 1));
      EXPECT_TRUE(run.inspection == "new\nfailed\n" || run.inspection == "former\nfailed\n") << run.inspection;
      if (run.status == 0) {
        EXPECT_EQ(run.inspection, "new\nfailed\n");
        EXPECT_EQ(run.standardError, "");
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
        EXPECT_NE(run.standardError.find(" ❌ Failed to "), std::string::npos) << run.standardError;
      }
      former += run.inspection == "former\nfailed\n" ? 1U : 0U;
    }
    EXPECT_GT(former, 0U);
    std::cout << "an allocation failure at each of " << allocations << " allocations (" << shape.description
              << "): former " << former << "\n";
  }
}

}  // namespace
