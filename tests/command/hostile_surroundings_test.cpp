// An unfriendly environment: closed standard streams, special files where files are
// expected, locks held by others, and resource limits. Every run ends, with a report or
// with its work done, and damages nothing.

#include <gtest/gtest.h>

#include <csignal>

#include "command_runner.h"
#include "test_labels.h"

namespace {

// Descriptors 0, 1 and 2 are free when these runs start, and open() takes the lowest free number,
// so a file opened then could become standard output or error and receive the listing or the
// report. Two runs that must fail are followed by an ordinary one, which has to read whatever they
// left.
TEST(HostileSurroundings, ClosedStandardStreamsNeverReceiveTheFile) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string former = "; " + std::string(3000, 'x') + "\nk = 1\n";
  Scenario scenario;
  scenario.configFile = former;
  // The 9000-byte value below cannot fit a file system of 8 KiB (8192 bytes), so both runs with
  // closed streams fail and have something to report.
  scenario.etcDefaultOptions = "size=8k";
  CommandRun failing{{"", "k", std::string(9000, 'v')}};
  failing.noStandardOutput = true;
  failing.noStandardError = true;
  failing.noStandardInput = true;
  CommandRun outputOnly = failing;
  // With standard input open, the lowest free descriptor is 1, standard output, rather than 0.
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
  // A refused template leaves only the lock file, as no configuration file may come of it; a
  // refused configuration file stays under its name. Opening a socket on Linux fails with ENXIO,
  // yet its case expects the same report as the FIFO, so the wording must not hang on the error
  // from open().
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
  // The first df output lies in /opt, where it takes no space from /etc/default. Equal figures
  // mean that no part of a copy still uses space, not even one without a name.
  scenario.inspect = "ls -A /etc/default; df --output=avail /etc/default | cmp -s - /opt/free && echo same free space";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_LT(result.runs[0].seconds, 2);
  EXPECT_EQ(result.runs[0].status, 1);
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to copy default config content: write /etc/default/ovrin: no space left on device\n");
  EXPECT_EQ(result.inspection, ".ovrin.lock\nsame free space\n");
}

// On a file system that cannot reserve space (ext2, ext3), a text that grows the file on a
// full disk leaves the former text whole: the file grows before anything of it is covered.
TEST(HostileSurroundings, AFullDiskWithoutReservedSpaceKeepsTheFormerText) {
  SKIP_WITHOUT_NAMESPACES();
  std::string former;
  // Ten sections of 10 bytes, ninety of 11 and two hundred of 12 make 3490 bytes, or four blocks
  // of 1024. The 4096-byte value brings the new text to over 7500 bytes, or eight blocks, which
  // the filled disk cannot give.
  for (int section = 0; section < 300; ++section) former += "[s" + std::to_string(section) + "]\nk=1\n\n";
  Scenario scenario;
  // A second hard link keeps the file where it is: it is written in place.
  scenario.setup =
      "truncate -s 2M /opt/ext2.img; mkfs.ext2 -q -b 1024 /opt/ext2.img; mount -o loop /opt/ext2.img /etc/default\n"
      "printf '" +
      former +
      "' >/etc/default/ovrin; cp /etc/default/ovrin /opt/former; ln /etc/default/ovrin /etc/default/second\n"
      "dd if=/dev/zero of=/etc/default/filler bs=1k >/dev/null 2>&1 || true";
  scenario.runs = {{{"s0", "k", std::string(4096, 'v')}}};
  scenario.inspect = "cmp /etc/default/ovrin /opt/former && echo former text";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 1);
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to write config file: write /etc/default/ovrin: no space left on device\n");
  EXPECT_EQ(result.inspection, "former text\n");
}

// Starts a process of uid 65534 that holds a lock (flock options) on path for a while;
// its process ID goes to the file holders.
std::string unprivilegedHolder(const std::string& options, const std::string& path,
                               const std::string& holders = "/opt/holders") {
  // setpriv turns into flock and keeps its process ID, so $! is the lock's holder. With -o the
  // lock's descriptor is closed before sleep starts, so killing that one process frees the lock.
  // Thirty seconds outlast the 15 that a run waits for its lock. A holder whose lock conflicts
  // with another's waits its turn and stays alive.
  return "setpriv --reuid=65534 --regid=65534 --clear-groups flock -o " + options + " " + path + " sleep 30 " +
         ">/dev/null 2>&1 & echo $! >>" + holders + "\n";
}

// The same with a read lock of a range (fcntl), which anyone who may read the file can
// take, and which holds back a write lock of the file.
std::string unprivilegedReadLockHolder(const std::string& path) {
  // The Python code stands in double quotes and the path in single quotes inside them, so path may
  // hold neither. A shared lock needs no more than a descriptor open for reading.
  return "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"import fcntl, time; f = open('" +
         path + "'); fcntl.lockf(f, fcntl.LOCK_SH); time.sleep(30)\" >/dev/null 2>&1 & echo $! >>/opt/holders\n";
}

// Whoever can read the folder and the file can lock both, so a run must not wait for locks on
// them. The holders stay for 30 seconds, and a run that waited would miss the 5-second limit. Each
// sleep 0.3 gives them time to take their locks first.
TEST(HostileSurroundings, AnotherUserCannotHoldTheLockAgainstRoot) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = unprivilegedHolder("-x", "/etc/default") + unprivilegedHolder("-s", "/etc/default/ovrin") +
                   unprivilegedHolder("-x", "/etc/default/ovrin") + unprivilegedReadLockHolder("/etc/default/ovrin") +
                   "sleep 0.3";
  // The third run's new text is the former one's start, cut short (a comment goes).
  scenario.runs = {{{"", "k", "2"}}, {{"", "k", "3"}}, {{"", "k", "4"}}};
  // Once the lock file exists, they try that too, and cannot even open it.
  scenario.runs[1].before = unprivilegedHolder("-x", "/etc/default/.ovrin.lock", "/opt/lock-holders") +
                            unprivilegedHolder("-s", "/etc/default/.ovrin.lock", "/opt/lock-holders") + "sleep 0.3";
  // These 17 bytes begin with the 5 that make up the whole new text, so the run has only the last
  // 12 to cut off. The file is written before the reader starts, so that its lock is on the text
  // this run finds.
  scenario.runs[2].before = "printf 'k=4\\n\\n; a comment\\n' >/etc/default/ovrin\n" +
                            unprivilegedReadLockHolder("/etc/default/ovrin") + "sleep 0.3";
  // The other holders still held their locks when the runs had ended.
  scenario.inspect =
      "stat -c '%a %U' /etc/default/.ovrin.lock; kill -0 $(cat /opt/holders) && echo still held\n"
      "for holder in $(cat /opt/lock-holders); do kill -0 $holder 2>/dev/null && echo lock file held; done\n"
      "kill $(cat /opt/holders) 2>/dev/null || true";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(run.seconds, 5);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(result.configFile, "k=4\n\n");
  EXPECT_EQ(result.inspection, "600 root\nstill held\n");
}

TEST_WITH_LABELS(HostileSurroundings, ALockHeldTooLongEndsTheRunAndChangesNothing, "slow", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  // The lock file has to look like a run's own: one that no run made is replaced, as a later test
  // checks, and a lock on it would hold nobody back.
  scenario.setup = lockFileAsARunMakesIt +
                   "flock -o /etc/default/.ovrin.lock sleep 25 >/dev/null 2>&1 & echo $! >/opt/holder\n"
                   "sleep 0.3";
  // The wait ends in time whatever the parent did to the signals a timer would use.
  CommandRun blocked{{"", "k", "3"}};
  // Blocked and ignored signals both stay so across exec, so a wait that counted on one of these
  // three to wake it would not end in time here.
  blocked.blockedSignals = {SIGALRM, SIGVTALRM, SIGPROF};
  CommandRun ignored{{"", "k", "4"}};
  ignored.ignoredSignals = {SIGALRM, SIGVTALRM, SIGPROF};
  scenario.runs = {{{"", "k", "2"}}, blocked, ignored};
  // One after the other, the first run would use up 15 of the holder's 25 seconds, and the second
  // would get the lock some 10 seconds later. Together, all three wait their full time.
  scenario.concurrent = true;
  scenario.inspect =
      "kill -0 $(cat /opt/holder) && echo still held; kill $(cat /opt/holder); stat -c %a /etc/default/.ovrin.lock";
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
  EXPECT_EQ(result.inspection, "still held\n600\n");
}

struct FileSizeLimitCase {
  const char* description;
  bool inPlace;
  std::string configFile;
  std::vector<std::string> arguments;
  std::size_t limit;
  std::string report;  // empty for a run that stores the new text
  // Compared only when report is empty; after a failed run the file must still equal configFile.
  std::string newText;
};

// A write past the limit raises SIGXFSZ on Linux, which by default kills the process; status 1
// with a report means that the run got the write error instead. The value of 4000 bytes makes a
// new text of 4004, above the limit of 1024.
TEST(HostileSurroundings, AFileSizeLimitLeavesTheFormerOrTheNewTextExactly) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string tooLarge = "❌ Failed to write config file: write /etc/default/ovrin: file too large\n";
  // Mostly comments, which the rewrite drops: the new text is under the limit, the former
  // text above it.
  std::string commented;
  // 1536 lines of more than 60 bytes give over 92160 bytes, above the limit of 65536, while the
  // new text has 5.
  for (int line = 0; line < 1536; ++line)
    commented += "; a comment of sixty-four bytes, which the rewrite drops .....\n";
  commented += "k = 1\n";
  // The last case is the hardest: in place, nothing past byte 65536 can be written again, not even
  // line feeds to cover the former tail, and still the file must end as exactly the 5 new bytes.
  const FileSizeLimitCase cases[] = {
      {"a new text above the limit", false, "k = 1\n", {"", "k", std::string(4000, 'v')}, 1024, tooLarge, ""},
      {"a new text above the limit, in place", true, "k = 1\n", {"", "k", std::string(4000, 'v')}, 1024, tooLarge, ""},
      {"a former text above the limit", false, commented, {"", "k", "2"}, 64 * 1024, "", "k=2\n\n"},
      {"a former text above the limit, in place", true, commented, {"", "k", "2"}, 64 * 1024, "", "k=2\n\n"},
  };
  for (const FileSizeLimitCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = c.configFile;
    if (c.inPlace) scenario.setup = "ln /etc/default/ovrin /etc/default/second";
    CommandRun run{c.arguments};
    run.fileSizeLimit = c.limit;
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    if (c.report.empty()) {
      EXPECT_EQ(result.runs[0].standardError, "");
      EXPECT_EQ(result.runs[0].status, 0);
      EXPECT_EQ(result.configFile, c.newText);
    } else {
      EXPECT_EQ(result.runs[0].status, 1);
      expectFatalReport(result.runs[0].standardError, c.report);
      EXPECT_EQ(result.configFile, c.configFile);
    }
  }
}

struct ForeignLockFileCase {
  const char* description;
  std::string setup;
};

// A process that has the lock file open can lock it whatever its mode is by now, so a run has to
// put a new file in its place. The holders keep their locks on the former one and no longer
// matter.
TEST(HostileSurroundings, ALockFileThatAnotherUserMayHaveOpenedIsReplaced) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string lock = "/etc/default/.ovrin.lock";
  // In the second case the order counts: the holder needs mode 644 to open the file, and sleep 0.3
  // lets it do so before chmod 600. After that, owner and mode are the same as those of a run's
  // own lock file and cannot tell the two apart.
  const ForeignLockFileCase cases[] = {
      {"root's lock file that others may read, held",
       "touch " + lock + "; chmod 644 " + lock + "\n" + unprivilegedHolder("-s", lock) + "sleep 0.3"},
      // As an earlier version left one: made private only after another user opened it.
      {"root's private lock file that no run made, held", "touch " + lock + "; chmod 644 " + lock + "\n" +
                                                              unprivilegedHolder("-s", lock) + "sleep 0.3; chmod 600 " +
                                                              lock},
      // A service that is not root but may write root's folder (CAP_DAC_OVERRIDE) made it.
      {"another user's lock file, held", "touch " + lock + "; chown 65534:65534 " + lock + "; chmod 600 " + lock +
                                             "\n" + unprivilegedHolder("-x", lock) + "sleep 0.3"},
  };
  for (const ForeignLockFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "k = 1\n";
    scenario.setup = c.setup;
    scenario.runs = {{{"", "k", "2"}}, {{"", "j", "3"}}};
    scenario.inspect = "stat -c '%a %U %s %h' " + lock +
                       "; ls -A /etc/default\n"
                       "kill -0 $(cat /opt/holders) && echo still held; kill $(cat /opt/holders)";
    const ScenarioResult result = runScenario(scenario);
    for (const RunResult& run : result.runs) {
      EXPECT_LT(run.seconds, 5);
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(run.status, 0);
    }
    EXPECT_EQ(result.configFile, "k=2\nj=3\n\n");
    // touch makes an empty file, so a size of 11 shows that a run wrote this one. The link count
    // of 1 and the folder listing show that no second name is left over.
    EXPECT_EQ(result.inspection, "600 root 11 1\n.ovrin.lock\novrin\nstill held\n");
  }
}

struct LeaseCase {
  const char* description;
  bool givenUp;  // the lease's holder gives it up when asked
};

// When another process opens a leased file for writing, the kernel sends the lease's holder SIGIO;
// the open waits for the lease to go, or fails with EAGAIN if it is non-blocking. An unprivileged
// process can lease only a file that it owns, hence the chown to 65534 and the link from
// /etc/default.
TEST_WITH_LABELS(HostileSurroundings, ALeaseOnTheFileHoldsARunNoLongerThanItsTimeLimit, "slow", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  for (const LeaseCase c : {LeaseCase{"a lease given up when asked", true}, LeaseCase{"a lease kept", false}}) {
    SCOPED_TRACE(c.description);
    // The file's owner takes a read lease on it, which a root run must break to write.
    const std::string holder =
        "import fcntl, os, signal, time\n"
        "f = os.open('/opt/app/ovrin', os.O_RDONLY)\n"
        "give_up = lambda *_: fcntl.fcntl(f, fcntl.F_SETLEASE, fcntl.F_UNLCK)\n"
        "signal.signal(signal.SIGIO, give_up if " +
        std::string(c.givenUp ? "True" : "False") +
        " else signal.SIG_IGN)\n"
        "fcntl.fcntl(f, fcntl.F_SETLEASE, fcntl.F_RDLCK)\n"
        "open('/opt/app/leased', 'w').close()\n"
        "time.sleep(60)\n";
    Scenario scenario;
    // The holder settles what SIGIO does before it takes the lease, since the default action would
    // kill it and free the file. Only then does it make the file leased, which the loop awaits for
    // about 5 seconds at most (100 times 0.05), so that the run meets the lease.
    scenario.setup =
        "mkdir /opt/app; printf 'k = 1\\n' >/opt/app/ovrin; chown -R 65534 /opt/app\n"
        "ln -s /opt/app/ovrin /etc/default/ovrin\n"
        "cat >/opt/holder.py <<'EOF'\n" +
        holder +
        "EOF\n"
        "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 /opt/holder.py >/dev/null 2>&1 &\n"
        "echo $! >/opt/holders\n"
        "for i in $(seq 100); do [ -e /opt/app/leased ] && break; sleep 0.05; done";
    scenario.runs = {{{"", "k", "2"}}};
    scenario.inspect = "kill -0 $(cat /opt/holders) && echo still held; kill $(cat /opt/holders)";
    const ScenarioResult result = runScenario(scenario);
    const RunResult& run = result.runs[0];
    EXPECT_EQ(result.inspection, "still held\n");
    if (c.givenUp) {
      EXPECT_LT(run.seconds, 5);
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(result.configFile, "k=2\n\n");
    } else {
      EXPECT_GE(run.seconds, 14.5);
      EXPECT_LT(run.seconds, 20);
      EXPECT_EQ(run.status, 1);
      // The section is listed before the file is opened for writing, so the output shows k = 2
      // although the file keeps k = 1.
      EXPECT_EQ(run.standardOutput, "📘 Section [] contents:\n  k = 2\n");
      expectFatalReport(
          run.standardError,
          "❌ Failed to open file for writing: open /etc/default/ovrin: resource temporarily unavailable\n");
      EXPECT_EQ(result.configFile, "k = 1\n");
    }
  }
}

TEST_WITH_LABELS(HostileSurroundings, TooFewDescriptorsAreReportedAsSuch, "not-under-sanitizers", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to start";
#endif
  // Each limit ends a run at another step, of the update or of seeding.
  for (const bool seeding : {false, true}) {
    SCOPED_TRACE(seeding ? "seeding" : "updating");
    Scenario scenario;
    (seeding ? scenario.templateFile : scenario.configFile) = "k = 1\n";
    // With the three standard streams open, a limit of 4 leaves one descriptor and 16 leaves
    // thirteen. The range must reach from too few to enough, because the checks after the loop ask
    // for at least one failure and one success.
    for (int limit = 4; limit <= 16; ++limit) {
      CommandRun run{{"", "k", "2"}};
      run.openFileLimit = limit;
      // Each run starts afresh: without the file, so that the template is copied again, or with
      // the former text put back.
      run.before = seeding ? "rm -f /etc/default/ovrin" : "printf 'k = 1\\n' >/etc/default/ovrin";
      run.after = "cat /etc/default/ovrin 2>/dev/null || echo missing";
      scenario.runs.push_back(run);
    }
    const ScenarioResult result = runScenario(scenario);
    bool failed = false;
    bool stored = false;
    for (const RunResult& run : result.runs) {
      if (run.status == 0) {
        stored = true;
        EXPECT_EQ(run.inspection, "k=2\n\n");
        continue;
      }
      failed = true;
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.standardError.ends_with(": too many open files\n")) << run.standardError;
      // When seeding, a run may fail before the copy, which leaves no file, or after it, which
      // leaves the template's text. When updating, both sides of the condition ask for the former
      // text.
      EXPECT_TRUE(run.inspection == (seeding ? "missing\n" : "k = 1\n") || run.inspection == "k = 1\n")
          << run.inspection;
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(stored);
  }
}

}  // namespace
