// Whatever stops a run, and whoever reads the file meanwhile, meets the former text or
// the new one, never a mix; and nothing that a stopped run left is kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "command_runner.h"
#include "test_labels.h"

namespace {

// Prints which text the configuration file holds: "former" (/opt/former), "new"
// (/opt/new), "missing" or "neither".
const std::string whichText =
    "if [ ! -e /etc/default/ovrin ]; then echo missing; elif cmp -s /etc/default/ovrin /opt/former; then echo former; "
    "elif cmp -s /etc/default/ovrin /opt/new; then echo new; else echo neither; fi";

// The position of the first line at or after from that is exactly line, or the number
// of lines.
std::size_t findLine(const std::vector<std::string>& lines, const std::string& line, std::size_t from = 0) {
  while (from < lines.size() && lines[from] != line) ++from;
  return from;
}

// Whether a traced call ("call target") changes its file's bytes: every call that
// writes text, reserves room or cuts the file.
bool changesText(const std::string& call) {
  static const char* const kinds[] = {"write ",  "pwrite ",          "writev ",   "pwritev ",   "pwritev2 ",
                                      "splice ", "copy_file_range ", "sendfile ", "ftruncate ", "fallocate "};
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* kind) { return call.starts_with(kind); });
}

// The text of the runs whose calls are traced.
const std::string tracedText = "; a comment\n[s]\nk = 1\n";

// The file-system calls on /etc/default of one run that sets k, in order.
std::vector<std::string> traceRewrite(const std::string& faults) {
  Scenario scenario;
  scenario.configFile = tracedText;
  scenario.runs = {{{"s", "k", "2"}}};
  scenario.runs[0].environment = withFaultInjection({"QUORVEL_TEST_TRACE=/opt/trace", "QUORVEL_TEST_FAULTS=" + faults});
  scenario.inspect = "cat /opt/trace";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 0);
  return linesOf(result.inspection);
}

TEST_WITH_LABELS(CrashSafety, TheNewTextIsOnDiskBeforeTheRenameAndTheFolderAfterIt, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  for (const char* faults : {"", "no-unnamed-files"}) {
    SCOPED_TRACE(faults);
    const std::vector<std::string> calls = traceRewrite(faults);
    std::ostringstream trace;
    for (const std::string& call : calls) trace << call << "\n";
    SCOPED_TRACE(trace.str());
    const std::size_t rename = findLine(calls, "renameat2 /etc/default/ovrin");
    ASSERT_LT(rename, calls.size());
    std::size_t lastWrite = calls.size();
    for (std::size_t line = 0; line < rename; ++line) {
      if (changesText(calls[line])) lastWrite = line;
    }
    ASSERT_LT(lastWrite, rename);
    const std::string newFile = calls[lastWrite].substr(calls[lastWrite].find(' ') + 1);
    EXPECT_NE(newFile, "/etc/default/ovrin");
    // The former text is never written: readers meet it whole until the rename.
    for (const std::string& call : calls) {
      EXPECT_FALSE(changesText(call) && call.ends_with(" /etc/default/ovrin")) << call;
    }
    EXPECT_LT(findLine(calls, "fsync " + newFile, lastWrite), rename);
    // The folder itself, not a file in it, whose path begins alike.
    EXPECT_LT(findLine(calls, "fsync /etc/default", rename), calls.size());
  }
}

struct CrashShape {
  const char* description;
  bool seeding;  // the file is missing, and is seeded from a template of the former text
  const char* faults;
};

// A crash at each file-system call of a run, on the configuration's folder and, for
// seeding, the template's, in turn.
TEST_WITH_LABELS(CrashSafety, ACrashAtAnyStepLeavesTheFormerOrTheNewText, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const CrashShape shapes[] = {
      {"a rewrite", false, ""},
      {"a rewrite without unnamed files", false, "no-unnamed-files"},
      {"seeding", true, ""},
      {"seeding without unnamed files", true, "no-unnamed-files"},
  };
  for (const CrashShape& shape : shapes) {
    SCOPED_TRACE(shape.description);
    const auto scenarioOf = [&](std::vector<std::string> variables) {
      Scenario scenario;
      (shape.seeding ? scenario.templateFile : scenario.configFile) = tracedText;
      variables.push_back("QUORVEL_TEST_FAULTS=" + std::string(shape.faults));
      variables.emplace_back("QUORVEL_TEST_WATCH=/etc/default:/opt/config");
      scenario.runs = {{{"s", "k", "2"}}};
      scenario.runs[0].environment = withFaultInjection(std::move(variables));
      return scenario;
    };
    Scenario traced = scenarioOf({"QUORVEL_TEST_TRACE=/opt/trace"});
    traced.inspect = "cat /opt/trace";
    const ScenarioResult tracedResult = runScenario(traced);
    ASSERT_EQ(tracedResult.runs[0].status, 0) << tracedResult.runs[0].standardError;
    const std::size_t steps = linesOf(tracedResult.inspection).size();
    ASSERT_GT(steps, 10U);
    std::map<std::string, std::size_t> outcomes;
    for (std::size_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE("crash at step " + std::to_string(step));
      Scenario scenario = scenarioOf({"QUORVEL_TEST_CRASH_AT=" + std::to_string(step)});
      scenario.setup = "printf '%s' '" + tracedText + "' >/opt/former; printf '\\n[s]\\nk=2\\n\\n' >/opt/new";
      scenario.runs[0].after = whichText;
      // The next run, with nothing injected, removes what the crashed one left.
      scenario.runs.push_back({{"other", "j", "3"}});
      scenario.runs[1].after = "cat /etc/default/ovrin";
      scenario.inspect = "ls -A /etc/default";
      const ScenarioResult result = runScenario(scenario);
      EXPECT_EQ(result.runs[0].status, 99);
      const std::string outcome = result.runs[0].inspection;
      ++outcomes[outcome];
      // Seeding leaves no file or a whole copy of the template; a rewrite, the former
      // text or the new one.
      if (shape.seeding) {
        EXPECT_TRUE(outcome == "missing\n" || outcome == "former\n" || outcome == "new\n") << outcome;
      } else {
        EXPECT_TRUE(outcome == "former\n" || outcome == "new\n") << outcome;
      }
      EXPECT_EQ(result.runs[1].standardError, "");
      EXPECT_EQ(result.runs[1].status, 0);
      EXPECT_EQ(result.runs[1].inspection,
                std::string(outcome == "new\n" ? "\n[s]\nk=2\n\n" : "\n[s]\nk=1\n\n") + "[other]\nj=3\n\n");
      EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
    }
    EXPECT_GT(outcomes["former\n"], 0U);
    EXPECT_GT(outcomes["new\n"], 0U);
    if (shape.seeding) {
      EXPECT_GT(outcomes["missing\n"], 0U);
    }
    std::cout << "crash at every step (" << shape.description << "): " << steps << " steps, missing "
              << outcomes["missing\n"] << ", former " << outcomes["former\n"] << ", new " << outcomes["new\n"] << "\n";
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

// Where a killed run had got to, from its trace: "before" the rewrite, "mid-rewrite"
// (the former text being read and the new one made, not yet renamed into place) or
// "renamed".
const std::string whereTheRunGot =
    "if grep -q '^renameat2 /etc/default/ovrin$' /opt/trace 2>/dev/null; then echo renamed; "
    "elif grep -q '^read /etc/default/ovrin$' /opt/trace 2>/dev/null; then echo mid-rewrite; "
    "else echo before; fi";

// Kills at moments spread over a whole run, and after it. The runs trace their calls,
// so that each kill is known to have landed before, in the middle of or after the
// rewrite.
TEST_WITH_LABELS(CrashSafety, AKillAtAnyMomentLeavesTheFormerOrTheNewText, "slow", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int kills = 20;
  const std::vector<std::string> tracing = withFaultInjection({"QUORVEL_TEST_TRACE=/opt/trace"});
  for (const KillShape& shape : killShapes()) {
    SCOPED_TRACE(shape.description);
    // One whole run first, for the new text and for how long a run takes.
    Scenario measure;
    measure.configFile = shape.configFile;
    measure.runs = {{shape.arguments}};
    measure.runs[0].environment = tracing;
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
      run.environment = tracing;
      run.before = "cp /opt/former /etc/default/ovrin; rm -f /opt/trace";
      run.signal = SIGKILL;
      // Up to twice the measured run: a run may take longer than the one measured (on
      // this kind of machine, a run on one core can take half as long again as on the
      // other), and some kills must still land after the rename.
      run.signalAfterMicroseconds = static_cast<long>(runSeconds * 1e6 * 2.0 * kill / kills);
      run.after = whichText + "\n" + whereTheRunGot;
      scenario.runs.push_back(run);
    }
    scenario.runs.push_back({shape.arguments});
    scenario.inspect = "ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    std::size_t former = 0;
    std::size_t renewed = 0;
    std::size_t killed = 0;
    std::size_t killedMidRewrite = 0;
    for (std::size_t run = 1; run <= kills; ++run) {
      const RunResult& killedRun = result.runs[run];
      SCOPED_TRACE("kill " + std::to_string(run) + ": " + killedRun.inspection);
      const std::vector<std::string> lines = linesOf(killedRun.inspection);
      ASSERT_EQ(lines.size(), 2U);
      former += lines[0] == "former" ? 1U : 0U;
      renewed += lines[0] == "new" ? 1U : 0U;
      if (killedRun.status == 0) {
        EXPECT_EQ(lines[0], "new");
        continue;
      }
      EXPECT_EQ(killedRun.status, 128 + SIGKILL);
      ++killed;
      if (lines[1] != "renamed") {
        EXPECT_EQ(lines[0], "former");
      }
      killedMidRewrite += lines[1] == "mid-rewrite" ? 1U : 0U;
    }
    EXPECT_EQ(former + renewed, static_cast<std::size_t>(kills));
    EXPECT_GT(killedMidRewrite, 0U);
    EXPECT_GT(former, 0U);
    EXPECT_GT(renewed, 0U);
    EXPECT_EQ(result.runs.back().status, 0);
    EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
    std::cout << "kills while the file " << shape.description << ": " << kills << ", " << killed << " landed ("
              << killedMidRewrite << " in the middle of the rewrite), former " << former << ", new " << renewed
              << ", neither " << kills - former - renewed << "\n";
  }
}

TEST_WITH_LABELS(CrashSafety, ReadersSeeOnlyTextsThatARunStored, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int runCount = 20;
  std::string configFile;
  for (int line = 0; line < 40000; ++line) configFile += "; comment\nkey" + std::to_string(line) + " = value\n";
  Scenario scenario;
  scenario.configFile = configFile;
  scenario.setup =
      "md5sum </etc/default/ovrin >/opt/stored\n"
      "(while [ ! -e /opt/stop ]; do md5sum </etc/default/ovrin; done >/opt/reads 2>&1) &\n"
      "sleep 0.05";
  for (int run = 0; run < runCount; ++run) {
    scenario.runs.push_back({{"", "key" + std::to_string(run * 7), std::to_string(run)}});
    scenario.runs.back().after = "md5sum </etc/default/ovrin >>/opt/stored";
  }
  // Each run stored a text of its own, and readers met no other.
  scenario.inspect =
      "touch /opt/stop; sleep 0.3\n"
      "sort -u /opt/stored | wc -l\n"
      "[ \"$(wc -l </opt/reads)\" -gt 20 ] && echo many reads\n"
      "sort -u /opt/reads | grep -v -x -F -f /opt/stored || true";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(result.inspection, std::to_string(runCount + 1) + "\nmany reads\n");
}

struct HeldSignalCase {
  int signal;
  bool stops;  // a stop signal, which stops the run rather than ending it
};

// The fault-injection library sends the signal just before the first write of the text
// over the file; it must wait until the text is complete. A run that a stop signal
// stopped is looked at, then let go on.
TEST_WITH_LABELS(CrashSafety, SignalsWaitUntilAnInPlaceWriteIsComplete, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const HeldSignalCase cases[] = {{SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},    {SIGQUIT, false},
                                  {SIGALRM, false}, {SIGUSR1, false}, {SIGVTALRM, false}, {SIGTSTP, true},
                                  {SIGTTIN, true},  {SIGTTOU, true}};
  const std::string newText = "\n[s]\nk=2\n\n";
  for (const HeldSignalCase& c : cases) {
    SCOPED_TRACE(c.signal);
    Scenario scenario;
    scenario.configFile = "; " + std::string(1000, '-') + "\n[s]\nk = 1\n";
    // A second hard link keeps the file where it is.
    scenario.setup = "ln /etc/default/ovrin /etc/default/second";
    scenario.runs = {{{"s", "k", "2"}}};
    scenario.runs[0].environment = withFaultInjection({"QUORVEL_TEST_SIGNAL=" + std::to_string(c.signal)});
    if (c.stops) {
      scenario.runs[0].during =
          "for i in $(seq 1000); do [ \"$(cut -d ' ' -f 3 /proc/$QUORVEL_RUN_PID/stat)\" = T ] && break; sleep 0.01; "
          "done\n"
          "[ \"$(cut -d ' ' -f 3 /proc/$QUORVEL_RUN_PID/stat)\" = T ] || { echo 'the run did not stop'; exit 1; }\n"
          "cat /etc/default/second >/opt/when-stopped\n"
          "kill -CONT $QUORVEL_RUN_PID";
    }
    scenario.inspect = "cat /etc/default/second" + std::string(c.stops ? " /opt/when-stopped" : "");
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, c.stops ? 0 : 128 + c.signal);
    EXPECT_EQ(result.configFile, newText);
    EXPECT_EQ(result.inspection, c.stops ? newText + newText : newText);
    if (c.stops) {
      EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
    }
  }
}

}  // namespace

namespace {

struct AllocationShape {
  const char* description;
  std::string setup;
};

TEST_WITH_LABELS(CrashSafety, AnAllocationFailureAtAnyPointLeavesTheFormerOrTheNewText, "not-under-sanitizers",
                 "needs-native") {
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
