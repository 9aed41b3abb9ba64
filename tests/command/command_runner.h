#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Runs the real quorvel binary at its real paths inside a private mount namespace with a
// fresh tmpfs over /etc/default and over /opt, so that nothing of this machine's own
// /etc/default/ovrin or /opt/config is read or changed. Needs root.

// Which of a run's standard output and error are a terminal: a pseudo-terminal in raw
// mode, whose output is kept as the stream's. Where only one of them is, the other is a
// pipe, whose output is kept too.
enum class Terminal {
  none,            // both are files
  both,            // both are one terminal, whose output is kept as the standard output
  standardOutput,  // standard output alone; standard error is a pipe
  standardError,   // standard error alone; standard output is a pipe
};

struct CommandRun {
  std::vector<std::string> arguments;      // after the program name
  bool unprivileged = false;               // run as user and group 65534
  bool closedStandardOutput = false;       // standard output is a pipe nobody reads
  bool noStandardOutput = false;           // standard output is not open at all
  bool noStandardError = false;            // standard error is not open at all
  bool noStandardInput = false;            // standard input is not open at all
  std::size_t addressSpaceLimit = 0;       // bytes of address space the run may use; 0 for no limit
  std::size_t fileSizeLimit = 0;           // largest file the run may write (RLIMIT_FSIZE); 0 for no limit
  int umask = -1;                          // the run's umask; -1 for the scenario's, 022
  int openFileLimit = 0;                   // descriptors the run may have open (RLIMIT_NOFILE); 0 for no limit
  Terminal terminal = Terminal::none;      // which of standard output and error are a terminal
  std::vector<std::string> environment{};  // NAME=value for this run, after the scenario's
  std::string before{};                    // shell commands run as root just before this run
  std::string after{};                     // shell commands run as root just after; output kept
  int signal = 0;                          // a signal sent to the run signalAfterMicroseconds after it starts
  long signalAfterMicroseconds = 0;
  std::vector<int> blockedSignals{};  // blocked in the signal mask that the run inherits
  std::vector<int> ignoredSignals{};  // ignored in the dispositions that the run inherits
  int stalledOutputSeconds = 0;       // standard output is a pipe that nobody reads for this long
  // Standard output is a pipe left non-blocking (O_NONBLOCK), whose reader starts reading
  // this many seconds after the run started; what it reads is kept as the standard output.
  int nonBlockingOutputReadAfterSeconds = -1;
  std::string standardOutputFile{};  // a file that standard output is written to, made before the run
  // Shell commands run as root in a mount namespace of the run's own, made from the
  // scenario's just before the run starts (a container that shares some of its files).
  std::string ownMountNamespace{};
  // Shell commands run as root while the run goes on, with the run's process ID in
  // QUORVEL_RUN_PID and the command in QUORVEL_COMMAND, for other runs of it. Their exit
  // status is kept; commands still running a few seconds after the run ended are killed
  // (a run that never paused leaves whilePaused waiting).
  std::string during{};
};

// Commands for CommandRun::during that wait until the run has paused (the fault-injection
// library's QUORVEL_TEST_PAUSE_BEFORE), make change and let the run go on. They fail,
// without making the change, when the run does not pause within 20 seconds. The
// scenario's setup must create the folder /opt/pause, writable by the run.
std::string whilePaused(const std::string& change);

// The environment that preloads the fault-injection library (see fault_injection.h)
// into a run, with variables, its settings.
std::vector<std::string> withFaultInjection(std::vector<std::string> variables = {});

// A run that pauses before the watched call pauseBefore (CALL or CALL#N) while change is
// made, with the fault-injection library's other settings in variables. The scenario's
// setup must create the folder /opt/pause, writable by the run.
CommandRun pausingRun(std::vector<std::string> arguments, const std::string& pauseBefore, const std::string& change,
                      std::vector<std::string> variables = {});

// Shell commands that make /etc/default/.ovrin.lock as a run makes it: owner only, 11
// bytes long, all hole.
extern const std::string lockFileAsARunMakesIt;

// A scenario whose runs preload a library (the fault-injection library) starts with the
// lock file that a first run would have made.
struct Scenario {
  std::optional<std::string> configFile;    // content of /etc/default/ovrin before the runs
  std::optional<std::string> templateFile;  // content of /opt/config/ovrin.default.ini
  std::string etcDefaultOptions = "mode=755";
  bool etcDefaultMissing = false;        // an empty tmpfs over /etc instead, so /etc/default is missing
  std::string setup;                     // shell commands run as root before the runs
  std::string inspect;                   // shell commands run after the runs; their output is kept
  std::vector<std::string> environment;  // NAME=value for the runs of the binary only
  std::vector<CommandRun> runs;
  bool concurrent = false;    // start every run before waiting for any
  std::size_t batchSize = 0;  // with concurrent: start the runs this many at a time, each
                              // batch once the one before has ended; 0 for one batch
};

struct RunResult {
  std::string standardOutput;
  std::string standardError;
  int status = -1;               // the exit status, or 128 and the number of the signal that ended it
  long peakMemoryKilobytes = 0;  // the run's maximum resident set size
  double seconds = 0;            // from start to end
  bool timedOut = false;         // killed after runTimeLimitSeconds
  std::string inspection;        // output of the run's after commands
  int duringStatus = -1;         // exit status of the during commands (128 and the number
                                 // of a signal that ended them); -1 without any
  std::string duringOutput;      // their standard output and error
  bool paused = false;           // the fault-injection library paused the run, and the run
                                 // went on once the test let it, not when it gave up waiting
};

// A run that has not ended after this long is killed: no test waits for a hung run.
constexpr int runTimeLimitSeconds = 60;

struct ScenarioResult {
  std::vector<RunResult> runs;
  std::optional<std::string> configFile;  // content of /etc/default/ovrin afterwards, if a regular file
  std::string inspection;
};

// Whether scenarios can run here: root, and mount namespaces available.
bool canRunScenarios();

ScenarioResult runScenario(const Scenario& scenario);

// The lines of text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);

// Checks that standardError is one fatal report: a local time stamp, one space and
// exactly message.
void expectFatalReport(const std::string& standardError, const std::string& message);

#define SKIP_WITHOUT_NAMESPACES() \
  if (!canRunScenarios()) GTEST_SKIP() << "needs root and mount namespaces"
