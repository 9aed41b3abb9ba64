// The processes of a scenario's runs: the run of the command itself, with the standard
// streams, limits, signals and environment that it asks for, the copiers of its output,
// and the commands that go on during it; each started, then waited for and its outcome
// recorded in the stage directory.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "command_runner_internals.h"

namespace command_runner {

std::vector<pid_t> copiers;

namespace {

// Starts a process that copies all that can be read from source to the file at path,
// until everyone has closed the other end.
void startCopier(int source, const std::string& path) {
  const pid_t copier = ::fork();
  if (copier == 0) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) abandon("open the copy");
    // No other end of a terminal or pipe stays open here, or its copier would wait for
    // this one.
    const int low = std::min(source, out);
    const int high = std::max(source, out);
    if (low > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1) ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
    char buffer[4096];
    for (ssize_t count = 0; (count = ::read(source, buffer, sizeof buffer)) > 0;) {
      if (::write(out, buffer, static_cast<std::size_t>(count)) != count) break;
    }
    ::_exit(0);
  }
  copiers.push_back(copier);
}

// Opens a pseudo-terminal in raw mode whose output is copied to the file at path; gives
// the terminal's descriptor.
int openTerminal(const std::string& path) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) abandon("posix_openpt");
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  termios mode{};
  if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0) abandon("open the terminal");
  ::cfmakeraw(&mode);
  if (::tcsetattr(terminal, TCSANOW, &mode) != 0) abandon("tcsetattr");
  startCopier(master, path);
  ::close(master);
  return terminal;
}

// Opens a pipe whose output is copied to the file at path; gives the end to write to.
int openPipe(const std::string& path) {
  int ends[2];
  if (::pipe(ends) != 0) abandon("pipe");
  startCopier(ends[0], path);
  ::close(ends[0]);
  return ends[1];
}

// The command under test is the native build's, or a build for another machine named by
// QUORVEL_TEST_COMMAND, which the emulator in QUORVEL_TEST_EMULATOR runs: its words,
// split at spaces, such as "/usr/bin/qemu-s390x -L /" (see scripts/cross-test).
std::vector<std::string> emulatorWords() {
  std::vector<std::string> words;
  const char* emulator = std::getenv("QUORVEL_TEST_EMULATOR");  // NOLINT(concurrency-mt-unsafe)
  std::istringstream in(emulator == nullptr ? "" : emulator);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The exit status that a shell would give for a wait status.
int statusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

double secondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The markers of a paused run (see fault_injection.h), removed before each run that
// waits for one.
void removePauseMarkers() {
  for (const char* marker : {"/opt/pause/paused", "/opt/pause/resume", "/opt/pause/resumed"}) ::unlink(marker);
}

}  // namespace

// Starts one run of the binary with its output in the stage directory.
pid_t startRun(const Scenario& scenario, const CommandRun& run, const std::string& stage, std::size_t index) {
  const std::string prefix = stage + "/run" + std::to_string(index);
  // The ends that the run writes its output and its errors to where a terminal or a pipe
  // takes them; -1 where it writes to its file itself.
  int outputEnd = -1;
  int errorEnd = -1;
  switch (run.terminal) {
    case Terminal::none: break;
    case Terminal::both: outputEnd = errorEnd = openTerminal(prefix + ".out"); break;
    case Terminal::standardOutput:
      outputEnd = openTerminal(prefix + ".out");
      errorEnd = openPipe(prefix + ".err");
      break;
    case Terminal::standardError:
      outputEnd = openPipe(prefix + ".out");
      errorEnd = openTerminal(prefix + ".err");
      break;
  }
  const pid_t child = ::fork();
  if (child != 0) {
    if (outputEnd >= 0) ::close(outputEnd);
    if (errorEnd >= 0 && errorEnd != outputEnd) ::close(errorEnd);
    return child;
  }
  // A process group of its own, whose parent stays in another, as a shell starts a
  // command: stop signals then stop it, as they would not in a group left orphaned.
  ::setpgid(0, 0);
  if (!run.ownMountNamespace.empty()) {
    if (::unshare(CLONE_NEWNS) != 0) abandon("unshare");
    runShell(run.ownMountNamespace, "the run's mount namespace");
  }
  const auto file = [&prefix](const char* suffix) {
    return ::open((prefix + suffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  };
  const int out = outputEnd >= 0 ? outputEnd : file(".out");
  const int err = errorEnd >= 0 ? errorEnd : file(".err");
  const int in = ::open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) abandon("open stage");
  if (outputEnd >= 0) {
    ::dup2(out, STDOUT_FILENO);
  } else if (run.stalledOutputSeconds > 0) {
    // A reader that holds the pipe open without reading, then goes.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) abandon("pipe");
    if (::fork() == 0) {
      ::close(pipeEnds[1]);
      ::sleep(static_cast<unsigned>(run.stalledOutputSeconds));
      ::_exit(0);
    }
    ::close(pipeEnds[0]);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[1]);
  } else if (run.nonBlockingOutputReadAfterSeconds >= 0) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) abandon("pipe");
    if (::fork() == 0) {
      ::close(pipeEnds[1]);
      ::sleep(static_cast<unsigned>(run.nonBlockingOutputReadAfterSeconds));
      char buffer[4096];
      for (ssize_t count = 0; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        if (::write(out, buffer, static_cast<std::size_t>(count)) != count) break;
      }
      ::_exit(0);
    }
    ::close(pipeEnds[0]);
    if (::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK) != 0) abandon("fcntl");
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[1]);
  } else if (!run.standardOutputFile.empty()) {
    const int opened = ::open(run.standardOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (opened < 0) abandon("open the standard output file");
    ::dup2(opened, STDOUT_FILENO);
    ::close(opened);
  } else if (run.closedStandardOutput) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) abandon("pipe");
    ::close(pipeEnds[0]);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
  } else if (run.noStandardOutput) {
    ::close(STDOUT_FILENO);
  } else {
    ::dup2(out, STDOUT_FILENO);
  }
  ::dup2(err, STDERR_FILENO);
  ::dup2(in, STDIN_FILENO);
  if (run.noStandardError) ::close(STDERR_FILENO);
  if (run.noStandardInput) ::close(STDIN_FILENO);
  for (const int descriptor : {out, err, in}) {
    if (descriptor > STDERR_FILENO) ::close(descriptor);
  }
  if (run.unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    abandon("drop privileges");
  }
  if (run.umask >= 0) ::umask(static_cast<mode_t>(run.umask));
  sigset_t blocked{};
  sigemptyset(&blocked);
  for (const int signal : run.blockedSignals) sigaddset(&blocked, signal);
  ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  for (const int signal : run.ignoredSignals) std::signal(signal, SIG_IGN);
  // The run gets standard input, output and error alone, whatever the test program was
  // given: a descriptor limit then leaves it the same number free wherever it runs.
  ::close_range(STDERR_FILENO + 1, ~0U, 0);
  for (const std::string& variable : scenario.environment) ::putenv(const_cast<char*>(variable.c_str()));
  for (const std::string& variable : run.environment) ::putenv(const_cast<char*>(variable.c_str()));
  // The command under its own name, or the emulator with the name that the command is to
  // see as its own and the program to run.
  const std::string binary = stage + "/quorvel";
  std::vector<std::string> words = emulatorWords();
  const std::string program = words.empty() ? binary : words.front();
  if (words.empty()) {
    words.emplace_back("quorvel");
  } else {
    words.insert(words.end(), {"-0", "quorvel", binary});
  }
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The limits come last: the child still holds the test program's memory, which may be
  // more than the address space allowed, so it allocates nothing once they are set.
  if (run.addressSpaceLimit > 0) {
    const rlimit limit{run.addressSpaceLimit, run.addressSpaceLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) abandon("setrlimit");
  }
  if (run.fileSizeLimit > 0) {
    const rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) abandon("setrlimit");
  }
  if (run.openFileLimit > 0) {
    const auto count = static_cast<rlim_t>(run.openFileLimit);
    const rlimit limit{count, count};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) abandon("setrlimit");
  }
  ::execv(program.c_str(), argv.data());
  abandon("execv");
}

// Waits for the run to end, killing it after runTimeLimitSeconds.
void finishRun(pid_t child, const timespec& start, const std::string& stage, std::size_t index) {
  const std::string prefix = stage + "/run" + std::to_string(index);
  const int pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  pollfd ended{pidDescriptor, POLLIN, 0};
  if (pidDescriptor >= 0 && ::poll(&ended, 1, runTimeLimitSeconds * 1000) == 0) {
    ::kill(child, SIGKILL);
    writeFile(prefix + ".timedout", "");
  }
  if (pidDescriptor >= 0) ::close(pidDescriptor);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  writeFile(prefix + ".status", std::to_string(statusCode(status)));
  writeFile(prefix + ".memory", std::to_string(usage.ru_maxrss));
  writeFile(prefix + ".seconds", std::to_string(secondsSince(start)));
}

// Starts the during commands of a run in a process group of their own, their output in
// the stage directory.
pid_t startDuring(const std::string& commands, pid_t run, const std::string& command, const std::string& prefix) {
  removePauseMarkers();
  const pid_t during = ::fork();
  if (during == 0) {
    ::setpgid(0, 0);
    const std::string script = "set -e\nexport QUORVEL_RUN_PID=" + std::to_string(run) + " QUORVEL_COMMAND=" + command +
                               "\n{\n" + commands + "\n} >" + prefix + ".during 2>&1";
    ::_exit(statusCode(std::system(script.c_str())));  // NOLINT(concurrency-mt-unsafe)
  }
  ::setpgid(during, during);
  return during;
}

// Waits for the during commands of a run that has ended, and records their exit status
// and whether the run paused. Commands still running five seconds on wait for a pause
// that never came, and are ended.
void finishDuring(pid_t during, const std::string& prefix) {
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 500 && (ended = ::waitpid(during, &status, WNOHANG)) == 0; ++wait) ::usleep(10000);
  if (ended == 0) {
    ::kill(-during, SIGKILL);
    ::waitpid(during, &status, 0);
  }
  writeFile(prefix + ".duringstatus", std::to_string(statusCode(status)));
  if (::access("/opt/pause/resumed", F_OK) == 0) writeFile(prefix + ".paused", "");
  removePauseMarkers();
}

}  // namespace command_runner
