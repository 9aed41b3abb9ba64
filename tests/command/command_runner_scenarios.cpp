// The scenarios of the command tests: the private mount namespace with its tmpfs, the
// files and setup that a scenario asks for, its runs played in batches, and the results
// read back; and the helpers that the tests build scenarios and check results with.

#include "command_runner.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "command_runner_internals.h"

namespace command_runner {

// Binary mode and the explicit length keep zero bytes and line endings as they are, which a
// template made of all 256 byte values needs.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Ends a forked child at once: _exit runs no exit handlers and flushes no stdio buffers copied
// from the test process. The status 100 is not zero, so runScenario records that the scenario
// itself failed.
[[noreturn]] void abandon(const char* what) {
  ::perror(what);
  ::_exit(100);
}

// The leading "set -e" stops the shell at the first command that fails; without it "false; true"
// would end with 0 and a broken setup would go unnoticed. A failure ends the calling process, so
// this belongs in a forked child.
void runShell(const std::string& commands, const char* what) {
  if (commands.empty()) return;
  const std::string script = "set -e\n" + commands;
  if (std::system(script.c_str()) != 0) abandon(what);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace command_runner

namespace {

using command_runner::abandon;
using command_runner::copiers;
using command_runner::finishDuring;
using command_runner::finishRun;
using command_runner::runShell;
using command_runner::startDuring;
using command_runner::startRun;
using command_runner::writeFile;

const char* const configPath = "/etc/default/ovrin";
const char* const templatePath = "/opt/config/ovrin.default.ini";

// Tells a missing file from an empty one: the first gives nullopt, the second an empty string.
// stat follows links, so a dangling link gives nullopt, and so does a directory.
std::optional<std::string> readFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// In a forked child: builds the namespace and the files, runs everything, records the
// results in stage and exits.
[[noreturn]] void playScenario(const Scenario& scenario, const std::string& stage, bool preloaded) {
  if (::unshare(CLONE_NEWNS) != 0) abandon("unshare");
  // Where / is a shared mount, the tmpfs mounts below would spread out of the new namespace;
  // private propagation keeps them in this child and its descendants.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) abandon("make / private");
  if (scenario.etcDefaultMissing) {
    if (::mount("tmpfs", "/etc", "tmpfs", 0, "mode=755") != 0) abandon("mount /etc");
  } else if (::mount("tmpfs", "/etc/default", "tmpfs", 0, scenario.etcDefaultOptions.c_str()) != 0) {
    abandon("mount /etc/default");
  }
  if (::mount("tmpfs", "/opt", "tmpfs", 0, "mode=755") != 0 || ::mkdir("/opt/config", 0755) != 0) {
    abandon("mount /opt");
  }
  // The files come before the setup, whose commands may chmod, move or replace them.
  if (scenario.configFile) writeFile(configPath, *scenario.configFile);
  if (scenario.templateFile) writeFile(templatePath, *scenario.templateFile);
  // Runs with injected faults meet them in the configuration file's own calls.
  if (preloaded && !scenario.etcDefaultMissing) runShell(lockFileAsARunMakesIt, "make the lock file");
  runShell(scenario.setup, "setup");
  ::umask(022);
  // A run's peak memory counts the pages it had from this process at the fork: freed
  // memory that the allocator still holds (a test's large files) goes back first.
  ::malloc_trim(0);

  // One run at a time unless the scenario is concurrent; then batchSize runs together, with 0 for
  // all of them. Five concurrent runs with batchSize 2 go as 2, 2 and 1.
  const std::size_t batchSize =
      !scenario.concurrent ? 1 : (scenario.batchSize == 0 ? scenario.runs.size() : scenario.batchSize);
  for (std::size_t first = 0; first < scenario.runs.size(); first += batchSize) {
    const std::size_t end = std::min(first + batchSize, scenario.runs.size());
    std::vector<pid_t> children;
    std::vector<timespec> starts;
    for (std::size_t index = first; index < end; ++index) {
      runShell(scenario.runs[index].before, "before");
      ::clock_gettime(CLOCK_MONOTONIC, &starts.emplace_back());
      children.push_back(startRun(scenario, scenario.runs[index], stage, index));
    }
    // Runs are finished in the order of their start, so a later run's during commands and signal
    // wait until the earlier runs of the batch are done. The two vectors count from the batch's
    // first run, hence index - first.
    for (std::size_t index = first; index < end; ++index) {
      const CommandRun& run = scenario.runs[index];
      const std::string prefix = stage + "/run" + std::to_string(index);
      const pid_t during =
          run.during.empty() ? 0 : startDuring(run.during, children[index - first], stage + "/quorvel", prefix);
      if (run.signal != 0) {
        ::usleep(static_cast<useconds_t>(run.signalAfterMicroseconds));
        ::kill(children[index - first], run.signal);
      }
      finishRun(children[index - first], starts[index - first], stage, index);
      if (during != 0) finishDuring(during, prefix);
      if (!run.after.empty()) {
        runShell("{\n" + run.after + "\n} >" + stage + "/run" + std::to_string(index) + ".inspection 2>&1", "after");
      }
    }
    // The list is cleared after the waits, so that the next batch does not wait for processes
    // already reaped.
    for (const pid_t copier : copiers) ::waitpid(copier, nullptr, 0);
    copiers.clear();
  }
  // This must be read here: the tmpfs that holds the file is not visible to the test process,
  // while the stage directory under /tmp is seen by both.
  if (std::optional<std::string> config = readFile(configPath)) writeFile(stage + "/config", *config);
  // Empty braces are a syntax error in the shell, so a scenario without an inspection passes an
  // empty string, which runShell skips.
  runShell(scenario.inspect.empty() ? "" : "{\n" + scenario.inspect + "\n} >" + stage + "/inspection 2>&1", "inspect");
  ::_exit(0);
}

}  // namespace

const std::string lockFileAsARunMakesIt =
    "install -m 600 /dev/null /etc/default/.ovrin.lock; truncate -s 11 /etc/default/.ovrin.lock\n";

// Being root is not enough, since a container may withhold the right to make namespaces. A child
// therefore tries it, and this process keeps its own namespace. The answer is worked out once.
bool canRunScenarios() {
  static const bool possible = [] {
    if (::geteuid() != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return possible;
}

// The child leaves its results as files in the stage directory; this process reads them once the
// child has ended, with a fallback for a file that is absent, and then removes the directory.
ScenarioResult runScenario(const Scenario& scenario) {
  std::string stage = "/tmp/quorvel-command-XXXXXX";
  if (::mkdtemp(stage.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(stage.c_str(), 0755);
  // A copy in the stage directory, which the unprivileged user can reach wherever the
  // build tree lies.
  const auto preloads = [](const std::vector<std::string>& environment) {
    return std::any_of(environment.begin(), environment.end(),
                       [](const std::string& variable) { return variable.starts_with("LD_PRELOAD="); });
  };
  const bool preloaded =
      preloads(scenario.environment) || std::any_of(scenario.runs.begin(), scenario.runs.end(),
                                                    [&](const CommandRun& run) { return preloads(run.environment); });
  const char* command = std::getenv("QUORVEL_TEST_COMMAND");  // NOLINT(concurrency-mt-unsafe)
  if (preloaded && command != nullptr) ADD_FAILURE() << "fault injection runs in the native command alone";
  std::filesystem::copy_file(command != nullptr ? command : QUORVEL_BINARY, stage + "/quorvel");
  const pid_t child = ::fork();
  if (child == 0) playScenario(scenario, stage, preloaded);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A failed EXPECT lets the function go on, so whatever results exist are still read and the
  // directory is removed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario itself failed";

  ScenarioResult result;
  for (std::size_t index = 0; index < scenario.runs.size(); ++index) {
    const std::string prefix = stage + "/run" + std::to_string(index);
    RunResult run;
    run.standardOutput = readFile(prefix + ".out").value_or("");
    run.standardError = readFile(prefix + ".err").value_or("");
    run.status = std::stoi(readFile(prefix + ".status").value_or("-1"));
    run.peakMemoryKilobytes = std::stol(readFile(prefix + ".memory").value_or("0"));
    run.seconds = std::stod(readFile(prefix + ".seconds").value_or("0"));
    run.timedOut = readFile(prefix + ".timedout").has_value();
    run.inspection = readFile(prefix + ".inspection").value_or("");
    run.duringStatus = std::stoi(readFile(prefix + ".duringstatus").value_or("-1"));
    run.duringOutput = readFile(prefix + ".during").value_or("");
    run.paused = readFile(prefix + ".paused").has_value();
    result.runs.push_back(run);
  }
  result.configFile = readFile(stage + "/config");
  result.inspection = readFile(stage + "/inspection").value_or("");
  const std::string cleanUp = "rm -rf '" + stage + "'";
  [[maybe_unused]] const int removed = std::system(cleanUp.c_str());  // NOLINT(concurrency-mt-unsafe)
  return result;
}

// Looks for the pause up to 2000 times, 0.01 seconds apart, so for about 20 seconds, then makes
// the change and lets the run go on. If no pause is seen, the change is not made and the commands
// end with 1.
std::string whilePaused(const std::string& change) {
  return "for i in $(seq 2000); do [ -e /opt/pause/paused ] && break; sleep 0.01; done\n"
         "[ -e /opt/pause/paused ] || { echo 'the run did not pause'; exit 1; }\n" +
         change + "\ntouch /opt/pause/resume\n";
}

// The LD_PRELOAD variable added here is also what runScenario looks for: it makes the scenario
// count as preloaded, so the lock file is made before the runs.
std::vector<std::string> withFaultInjection(std::vector<std::string> variables) {
  variables.push_back(std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY);
  // The sanitizers' runtime must come first among the libraries; here it is linked in.
  variables.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return variables;
}

CommandRun pausingRun(std::vector<std::string> arguments, const std::string& pauseBefore, const std::string& change,
                      std::vector<std::string> variables) {
  CommandRun run{std::move(arguments)};
  variables.push_back("QUORVEL_TEST_PAUSE_BEFORE=" + pauseBefore);
  run.environment = withFaultInjection(std::move(variables));
  run.during = whilePaused(change);
  return run;
}

// A last line without a line feed counts, and a final line feed adds no empty line: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks the form of the stamp, 20 characters with its final blank, and compares the rest exactly,
// so further output on standard error fails too. A missing stamp ends this helper but not the
// calling test, as ASSERT returns from its own function.
void expectFatalReport(const std::string& standardError, const std::string& message) {
  static const std::regex stamp(R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(standardError, match, stamp)) << standardError;
  EXPECT_EQ(standardError.substr(static_cast<std::size_t>(match.length(0))), message);
}
