#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <string>
#include <vector>

#include "command_runner.h"

// What the two halves of the command runner share: command_runner_scenarios.cpp builds
// a scenario's namespace and files and plays its runs there; command_runner_processes.cpp
// starts the processes of a run and waits for them.

namespace command_runner {

// Prints what failed and ends the process (a forked one) with exit status 100.
[[noreturn]] void abandon(const char* what);

// Runs shell commands as root with "set -e"; abandons when they fail.
void runShell(const std::string& commands, const char* what);

void writeFile(const std::string& path, const std::string& content);

// The processes that copy what a run showed on a terminal or wrote to a pipe to its
// output file, waited for once the runs of a batch have ended.
extern std::vector<pid_t> copiers;

// Starts one run of the binary with its output in the stage directory.
pid_t startRun(const Scenario& scenario, const CommandRun& run, const std::string& stage, std::size_t index);

// Waits for the run to end, killing it after runTimeLimitSeconds.
void finishRun(pid_t child, const timespec& start, const std::string& stage, std::size_t index);

// Starts the during commands of a run in a process group of their own, their output in
// the stage directory.
pid_t startDuring(const std::string& commands, pid_t run, const std::string& command, const std::string& prefix);

// Waits for the during commands of a run that has ended, and records their exit status
// and whether the run paused.
void finishDuring(pid_t during, const std::string& prefix);

}  // namespace command_runner
