// How the command stores the document: the written form, and a file that no failure
// leaves damaged.

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "command_runner.h"
#include "test_labels.h"

namespace {

TEST(Rewrite, NormalisesTheFileAndReadsBackWhatItWrote) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile =
      "\xEF\xBB\xBF# settings\r\n"
      "mode : 'fast'   ; quoted\r\n"
      "\r\n"
      "[net]\r\n"
      "  retries=3\r\n"
      "motd = \"\"\"Welcome\r\n"
      "  to this host\r\n"
      "\"\"\" ; banner\r\n"
      "hosts = alpha, \\\r\n"
      "        beta\r\n"
      "- = first\r\n"
      "\"a=b\" = c\r\n"
      "[DEFAULT]\r\n"
      "late = 1\r\n";
  scenario.runs = {{{"net", "retries", "4"}}, {{"net", "retries", "5"}}};
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(result.runs[0].standardOutput,
            "📘 Section [net] contents:\n"
            "  retries = 4\n"
            "  motd = Welcome\r\n  to this host\r\n\n"
            "  hosts = alpha, beta\n"
            "  #1 = first\n"
            "  a=b = c\n");
  EXPECT_EQ(result.runs[1].standardOutput,
            "📘 Section [net] contents:\n"
            "  retries = 5\n"
            "  motd = Welcome\r\n  to this host\r\n\n"
            "  hosts = alpha, beta\n"
            "  #1 = first\n"
            "  a=b = c\n");
  EXPECT_EQ(result.configFile,
            "mode=fast\n"
            "late=1\n"
            "\n"
            "[net]\n"
            "retries=5\n"
            "motd=\"\"\"Welcome\r\n  to this host\r\n\"\"\"\n"
            "hosts=alpha, beta\n"
            "\"#1\"=first\n"
            "\"a=b\"=c\n"
            "\n");
}

TEST(Rewrite, AValueArgumentCannotInjectASection) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "[a]\nk = 1\n";
  scenario.runs = {{{"a", "k", "x\n[admin]\npassword = none"}}, {{"admin", "password", "set"}}};
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(result.runs[1].standardOutput, "📘 Section [admin] contents:\n  password = set\n");
  EXPECT_EQ(result.configFile, "\n[a]\nk=\"\"\"x\n[admin]\npassword = none\"\"\"\n\n[admin]\npassword=set\n\n");
}

TEST(Rewrite, AReadOnlyFileSystemIsReportedAfterTheListing) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = "mount -o remount,ro /etc/default";
  scenario.runs = {{{"", "k", "2"}}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [] contents:\n  k = 2\n");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to open file for writing: open /etc/default/ovrin: read-only file system\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, "k = 1\n");
}

struct WriteFailureCase {
  const char* description;
  std::string etcDefaultOptions;
  std::string setup;
  std::string value;
  std::string report;
};

// Whether the file is replaced or written in place, a write that fails leaves the former
// text: a new file is dropped, and in place the space is reserved before the first byte.
TEST(Rewrite, WriteFailuresKeepTheFormerText) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string former = "; " + std::string(3000, 'x') + "\nk = 1\n";
  const std::string noSpace = "❌ Failed to write config file: write /etc/default/ovrin: no space left on device\n";
  const WriteFailureCase cases[] = {
      {"a full disk", "size=8k", "", std::string(9000, 'v'), noSpace},
      // (A folder of root's: a second link in a folder that everyone may write is refused.)
      {"a full disk, in place", "mode=755,size=8k", "ln /etc/default/ovrin /etc/default/second", std::string(9000, 'v'),
       noSpace},
  };
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = former;
    scenario.etcDefaultOptions = c.etcDefaultOptions;
    scenario.setup = c.setup;
    scenario.runs = {{{"", "k", c.value}}};
    scenario.inspect = "ls -A /etc/default; cat /etc/default/*";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_TRUE(result.runs[0].standardOutput == "📘 Section [] contents:\n  k = " + c.value + "\n")
        << result.runs[0].standardOutput.substr(0, 100);
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_EQ(result.configFile, former);
    EXPECT_EQ(result.inspection,
              c.setup.empty() ? ".ovrin.lock\novrin\n" + former : ".ovrin.lock\novrin\nsecond\n" + former + former);
  }
}

struct KeptFileCase {
  const char* description;
  std::string setup;
  bool unprivileged;
  std::string inspect;
  std::string inspection;
};

// The file is replaced by a new one where that keeps everything the file is, and written
// in place where a new file could not be given all of it.
TEST(Rewrite, KeepsWhatTheFileIs) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string whichInode =
      "[ \"$(stat -L -c %i /etc/default/ovrin)\" = \"$(cat /opt/inode)\" ] && echo same inode || echo new inode";
  const KeptFileCase cases[] = {
      {"owner, group and mode", "chown 1234:2345 /etc/default/ovrin; chmod 640 /etc/default/ovrin", false,
       "stat -c '%a %u %g' /etc/default/ovrin", "640 1234 2345\nnew inode\n"},
      {"extended attribute and ACL",
       "setfattr -n user.origin -v kept /etc/default/ovrin; setfacl -m u:1234:rw,g:2345:r /etc/default/ovrin", false,
       "cd /etc/default; getfattr --only-values -n user.origin ovrin; echo; getfacl -c ovrin",
       "kept\nuser::rw-\nuser:1234:rw-\ngroup::r--\ngroup:2345:r--\nmask::rw-\nother::r--\n\nnew inode\n"},
      // The folder's default ACL would let 65534 read a file that it could not read.
      {"no ACL that the folder gives", "chmod 600 /etc/default/ovrin; setfacl -d -m u:65534:r /etc/default", false,
       "cd /etc/default; getfacl -c ovrin; setpriv --reuid=65534 --regid=65534 --clear-groups cat /etc/default/ovrin "
       "2>/dev/null || echo not readable",
       "user::rw-\ngroup::---\nother::---\n\nnot readable\nnew inode\n"},
      {"a file capability", "setcap cap_net_raw+ep /etc/default/ovrin", false, "getcap /etc/default/ovrin",
       "/etc/default/ovrin cap_net_raw=ep\nnew inode\n"},
      // A change of owner clears these bits of an executable file: the mode comes last.
      {"set-user-ID and set-group-ID bits", "chown 1234:2345 /etc/default/ovrin; chmod 6750 /etc/default/ovrin", false,
       "stat -c '%a %u %g' /etc/default/ovrin", "6750 1234 2345\nnew inode\n"},
      {"set-user-ID and set-group-ID bits, in place",
       "chown 1234:2345 /etc/default/ovrin; chmod 6750 /etc/default/ovrin; ln /etc/default/ovrin /etc/default/second",
       false, "stat -c '%a %u %g' /etc/default/ovrin", "6750 1234 2345\nsame inode\n"},
      {"a chain of symbolic links",
       "mkdir /etc/default/real; mv /etc/default/ovrin /etc/default/real/ovrin.ini; "
       "ln -s real/ovrin.ini /etc/default/middle; ln -s middle /etc/default/ovrin",
       false, "readlink /etc/default/ovrin /etc/default/middle; ls -A /etc/default/real",
       "middle\nreal/ovrin.ini\novrin.ini\nnew inode\n"},
      {"two hard links", "ln /etc/default/ovrin /etc/default/second", false,
       "cat /etc/default/second; stat -c %h /etc/default/ovrin", "k=2\n\n2\nsame inode\n"},
      {"a file mounted on its own",
       "mv /etc/default/ovrin /opt/ovrin; touch /etc/default/ovrin; mount --bind /opt/ovrin /etc/default/ovrin", false,
       "cat /opt/ovrin", "k=2\n\nsame inode\n"},
      {"a folder the user cannot write", "chown 65534:65534 /etc/default/ovrin", true,
       "stat -c '%a %u %g' /etc/default/ovrin", "644 65534 65534\nsame inode\n"},
      // A user other than root makes no lock file, which root's runs would have to replace.
      // Nothing can be renamed out of an append-only folder, nor removed from it.
      {"an append-only folder", "chattr +a /etc/default", false, "ls -A /etc/default",
       ".ovrin.lock\novrin\nsame inode\n"},
      {"a file of another user's that the user can write",
       "chmod 777 /etc/default; chown 1234:1234 /etc/default/ovrin; chmod 666 /etc/default/ovrin", true,
       "stat -c '%a %u %g' /etc/default/ovrin; ls -A /etc/default", "666 1234 1234\novrin\nsame inode\n"},
  };
  for (const KeptFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "; a comment\nk = 1\n";
    scenario.setup = c.setup + "\nstat -L -c %i /etc/default/ovrin >/opt/inode";
    scenario.runs = {{{"", "k", "2"}, c.unprivileged}};
    scenario.inspect = c.inspect + "\n" + whichInode;
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.inspection, c.inspection);
    EXPECT_EQ(result.configFile, "k=2\n\n");
  }
}

struct StaleFilesCase {
  const char* description;
  std::string configFile;
  std::string setup;
};

// What runs that were killed left beside the file (and beside the lock file, where one
// replaced a foreign lock file) is removed by the next run that holds a lock, whether it
// changes the file or not, and nothing else: not a name of another length, of another
// file, or of anything but a regular file.
TEST(Rewrite, RemovesTheNewFilesThatKilledRunsLeftAndNothingElse) {
  SKIP_WITHOUT_NAMESPACES();
  const StaleFilesCase cases[] = {
      {"a run that changes the file", "k = 1\n", ""},
      {"a run that changes nothing", "k=2\n\n", ""},
      // Other users' runs, which take no lock file, lock the file itself to write it.
      {"a file that the group may write", "k = 1\n", "chgrp 65534 ovrin; chmod 664 ovrin"},
  };
  for (const StaleFilesCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = c.configFile;
    scenario.setup =
        "cd /etc/default; mkdir /opt/elsewhere\n"
        "printf 'k=0\\n' >.ovrin.quorvel-Stale1; printf 'k=0\\n' >.ovrin.quorvel-Stale2\n"
        "touch .ovrin.quorvel-Short .ovrin.quorvel-TooLong .other.quorvel-Other1 ..ovrin.lock.quorvel-Locked\n"
        "mkdir .ovrin.quorvel-Folder; ln -s /opt/elsewhere .ovrin.quorvel-Linked; mkfifo .ovrin.quorvel-A-FIFO\n"
        "ln -s /opt/nowhere .ovrin.quorvel-Broken\n" +
        c.setup;
    scenario.runs = {{{"", "k", "2"}}};
    scenario.inspect = "ls -A /etc/default; ls -A /opt/elsewhere";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.configFile, "k=2\n\n");
    EXPECT_EQ(result.inspection,
              ".other.quorvel-Other1\n.ovrin.lock\n.ovrin.quorvel-A-FIFO\n.ovrin.quorvel-Broken\n"
              ".ovrin.quorvel-Folder\n.ovrin.quorvel-Linked\n.ovrin.quorvel-Short\n.ovrin.quorvel-TooLong\novrin\n");
  }
}

struct EndingSignalCase {
  const char* description;
  const char* faults;
  const char* pauseBefore;
  int signal;
  bool stored;  // whether the new text was in place before the signal ended the run
};

// A run ended by SIGTERM, SIGINT or SIGHUP leaves no new file behind under a name: where
// the file system has no unnamed files, the new file has one from the start.
TEST_WITH_LABELS(Rewrite, ARunEndedByASignalLeavesNoNewFile, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const EndingSignalCase cases[] = {
      {"SIGTERM while the new file is written", "no-unnamed-files", "fchown", SIGTERM, false},
      {"SIGINT while the new file is written", "no-unnamed-files", "fchown", SIGINT, false},
      {"SIGHUP while the new file is written", "no-unnamed-files", "fchown", SIGHUP, false},
      // Between the swap and the removal of the former file, signals wait.
      {"SIGTERM as the new file takes the name", "", "renameat2", SIGTERM, true},
  };
  for (const EndingSignalCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "k = 1\n";
    scenario.setup = "mkdir -m 1777 /opt/pause";
    scenario.runs = {pausingRun({"", "k", "2"}, c.pauseBefore,
                                "kill -" + std::to_string(c.signal) + " $QUORVEL_RUN_PID",
                                {std::string("QUORVEL_TEST_FAULTS=") + c.faults})};
    scenario.inspect = "ls -A /etc/default";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
    EXPECT_EQ(result.runs[0].status, 128 + c.signal);
    EXPECT_EQ(result.configFile, c.stored ? "k=2\n\n" : "k = 1\n");
    EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
  }
}

// A run whose text is the former one stores nothing and never opens the file for
// writing: closing it would tell watchers of the file that it was written, and on an
// overlay file system opening it would copy it up.
TEST_WITH_LABELS(Rewrite, ARunThatChangesNothingNeverOpensTheFileForWriting, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a new value" : "the same value");
    Scenario scenario;
    scenario.configFile = "k=1\n\n";
    CommandRun run{{"", "k", changed ? "2" : "1"}};
    run.environment = withFaultInjection({"QUORVEL_TEST_WRITE_OPENS=/opt/opened"});
    scenario.runs = {run};
    scenario.inspect = "grep -c -x /etc/default/ovrin /opt/opened || true";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.inspection, changed ? "1\n" : "0\n");
  }
}

TEST_WITH_LABELS(Rewrite, AFileWhoseNameIsNearTheLimitIsStored, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  // A new file's hidden name, ".NAME.quorvel-XXXXXX", would be longer than any file
  // system allows.
  const std::string name(250, 'n');
  for (const char* faults : {"", "no-unnamed-files"}) {
    SCOPED_TRACE(faults);
    Scenario scenario;
    scenario.setup =
        "mkdir /opt/data; printf 'k = 1\\n' >/opt/data/" + name + "; ln -s /opt/data/" + name + " /etc/default/ovrin";
    scenario.runs = {{{"", "k", "2"}}};
    scenario.runs[0].environment = withFaultInjection({std::string("QUORVEL_TEST_FAULTS=") + faults});
    scenario.inspect = "ls -A /opt/data";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.configFile, "k=2\n\n");
    EXPECT_EQ(result.inspection, name + "\n");
  }
}

TEST(Rewrite, ASymbolicLinkIsFollowedAndKept) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.setup =
      "mkdir /etc/default/real; printf 'k = 1\\n' >/etc/default/real/ovrin.ini; ln -s real/ovrin.ini "
      "/etc/default/ovrin";
  scenario.runs = {{{"", "k", "2"}}};
  scenario.inspect = "readlink /etc/default/ovrin; cat /etc/default/real/ovrin.ini";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.inspection, "real/ovrin.ini\nk=2\n\n");
}

TEST(Rewrite, AFileThatCannotBeOpenedForWritingIsUnchanged) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = "chmod 644 /etc/default/ovrin";
  scenario.runs = {{{"", "k", "2"}, true}};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [] contents:\n  k = 2\n");
  expectFatalReport(result.runs[0].standardError,
                    "❌ Failed to open file for writing: open /etc/default/ovrin: permission denied\n");
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_EQ(result.configFile, "k = 1\n");
}

struct UnchangedCase {
  const char* description;
  std::string configFile;
  std::string setup;
  std::vector<std::string> arguments;
  bool unprivileged;
  bool stored;         // whether the file gets a new text (and a new modification time)
  std::string report;  // empty for a run that ends well
};

TEST(Rewrite, ARunThatChangesNothingStoresNothing) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string written = "k=1\n\n[s]\nj=2\n\n";
  const std::string unwritable = "❌ Failed to open file for writing: open /etc/default/ovrin: permission denied\n";
  const UnchangedCase cases[] = {
      {"the same value", written, "", {"s", "j", "2"}, false, false, ""},
      {"a new value", written, "", {"s", "j", "3"}, false, true, ""},
      {"the same value, in place",
       written,
       "ln /etc/default/ovrin /etc/default/second",
       {"s", "j", "2"},
       false,
       false,
       ""},
      {"a new value, in place", written, "ln /etc/default/ovrin /etc/default/second", {"s", "j", "3"}, false, true, ""},
      // The written form is the former text's start.
      {"a comment after the written form", written + "; gone\n", "", {"s", "j", "2"}, false, true, ""},
      {"one byte more in the written form", written + "\n", "", {"s", "j", "2"}, false, true, ""},
      {"one byte less", written.substr(0, written.size() - 1), "", {"s", "j", "2"}, false, true, ""},
      {"the same value in a file the user cannot write", written, "", {"s", "j", "2"}, true, false, unwritable},
      {"the same value on a read-only file system",
       written,
       "mount -o remount,ro /etc/default",
       {"s", "j", "2"},
       false,
       false,
       "❌ Failed to open file for writing: open /etc/default/ovrin: read-only file system\n"},
  };
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = c.configFile;
    // Time stamps a second apart, whatever the file system's granularity.
    scenario.setup = c.setup + "\nstat -c '%i %y %z' /etc/default/ovrin >/opt/before; sleep 1.1";
    scenario.runs = {{c.arguments, c.unprivileged}};
    scenario.inspect = "stat -c '%i %y %z' /etc/default/ovrin | cmp -s - /opt/before && echo kept || echo stored";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, c.report.empty() ? 0 : 1);
    if (c.report.empty()) {
      EXPECT_EQ(result.runs[0].standardError, "");
    } else {
      expectFatalReport(result.runs[0].standardError, c.report);
    }
    EXPECT_EQ(result.inspection, c.stored ? "stored\n" : "kept\n");
    if (!c.stored) {
      EXPECT_EQ(result.configFile, c.configFile);
    }
  }
}

// A section of the written form exactly size bytes long (70 at least): its header (none
// for the default section), properties of 64 bytes, the last one as long as the rest
// needs, and its empty line.
std::string writtenSection(const std::string& name, std::size_t size) {
  std::string text = name.empty() ? "" : "[" + name + "]\n";
  const std::size_t end = size - 1;
  if (end < text.size() + 64) {
    ADD_FAILURE() << "a section of " << size << " bytes is too short for its properties";
    return {};
  }
  const auto property = [&text](std::size_t number, std::size_t length) {
    const std::string start = "p" + std::to_string(number) + "=";
    text.append(start).append(length - start.size() - 1, 'v').push_back('\n');
  };
  std::size_t number = 0;
  while (end - text.size() >= 128) property(number++, 64);
  property(number, end - text.size());
  text.push_back('\n');
  return text;
}

// A text in the written form, size bytes long, whose section [s] holds k=vvvvvvv1 with
// the 1 at offset at: the default section's properties before it, and those of [z]
// after it unless it ends the text.
std::string writtenText(std::size_t size, std::size_t at) {
  const std::string section = "[s]\nk=vvvvvvv1\n\n";
  const std::size_t before = at + 3 - section.size();
  const std::size_t after = size - before - section.size();
  return writtenSection("", before) + section + (after == 0 ? "" : writtenSection("z", after));
}

struct LargeTextCase {
  std::string description;
  std::string former;  // the file before the run, which sets k in [s]
  std::string value;
  std::string stored;  // the text stored, or empty where the file is kept as it is
};

// The cases of a new text that differs from the former one in a single place: the sizes
// and offsets about the 64 KiB pieces in which a run reads the former text back to
// compare, and the 128 KiB chunks in which the update hands it the new one.
std::vector<LargeTextCase> largeTextCases() {
  constexpr std::size_t kib64 = std::size_t{64} * 1024;
  constexpr std::size_t kib128 = std::size_t{128} * 1024;
  constexpr std::size_t kAt = 200;  // where k's value ends, where the case does not say
  std::vector<LargeTextCase> cases;
  // k's value differs in its last byte, the one at at alone.
  const auto changedAt = [&](std::size_t size, std::size_t at, const char* where) {
    std::string stored = writtenText(size, at);
    stored[at] = '2';
    cases.push_back({"a byte " + std::string(where) + " (" + std::to_string(at) + " of " + std::to_string(size) + ")",
                     writtenText(size, at), "vvvvvvv2", stored});
  };
  changedAt(kib64 + 2, kib64 - 1, "ending the first 64 KiB, the last of [s]");
  changedAt(kib128, kib64 - 1, "ending the first 64 KiB");
  changedAt(kib64 + 3, kib64, "just past the first 64 KiB, the last of [s]");
  changedAt(kib128 - 1, kib64, "just past the first 64 KiB");
  changedAt(kib128 + 1, kib64 + 1, "just past the first 64 KiB");
  changedAt(3 * kib64, 100000, "far into the second 64 KiB");
  changedAt(kib128 + 2, kib128 - 1, "ending the first 128 KiB, the last of [s]");
  changedAt(kib128 + 3, kib128, "just past the first 128 KiB, the last of [s]");
  changedAt(3 * kib64, kib128 + 1, "just past the first 128 KiB");
  changedAt(3 * kib64, 180000, "far into the third 64 KiB");
  for (const std::size_t size : {kib64 - 1, kib64, kib64 + 1, kib128 - 1, kib128, kib128 + 1}) {
    const std::string written = writtenText(size, kAt);
    const std::string sizeText = " (a text of " + std::to_string(size) + " bytes)";
    cases.push_back({"the same text" + sizeText, written, "vvvvvvv1", ""});
    // A last line of white space alone is read as an empty one.
    cases.push_back({"the last byte" + sizeText, written.substr(0, size - 1) + " ", "vvvvvvv1", written});
    cases.push_back({"one byte more in the former text" + sizeText, written + "\n", "vvvvvvv1", written});
    cases.push_back({"one byte less in the former text" + sizeText, written.substr(0, size - 1), "vvvvvvv1", written});
  }
  return cases;
}

// A new text is stored (a new inode) wherever it differs from the former one, however far
// into the file and in however few bytes; one that is the same to the byte is not.
TEST(Rewrite, ALargeTextIsStoredWhereverItDiffers) {
  SKIP_WITHOUT_NAMESPACES();
  for (const LargeTextCase& c : largeTextCases()) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = c.former;
    // A modification time long past; the status change time a few clock ticks before
    // the run.
    scenario.setup =
        "touch -d @1000000000 /etc/default/ovrin\n"
        "stat -c %i /etc/default/ovrin >/opt/inode; stat -c '%y %z' /etc/default/ovrin >/opt/times; sleep 0.05";
    scenario.runs = {{{"s", "k", c.value}}};
    scenario.inspect =
        "[ \"$(stat -c %i /etc/default/ovrin)\" = \"$(cat /opt/inode)\" ] && echo same inode || echo new inode\n"
        "stat -c '%y %z' /etc/default/ovrin | cmp -s - /opt/times && echo same times || echo new times";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [s] contents:\n  k = " + c.value + "\n");
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.inspection, c.stored.empty() ? "same inode\nsame times\n" : "new inode\nnew times\n");
    // Compared whole, without printing some hundred KiB where they differ.
    const std::string& expected = c.stored.empty() ? c.former : c.stored;
    EXPECT_TRUE(result.configFile == expected)
        << "the file holds " << (result.configFile == c.former ? "the former text" : "another text");
  }
}

// Whatever the file, a run keeps its inode exactly when the text it would store is the
// text it read; and a second run with the same arguments always keeps it.
TEST(Rewrite, AFileIsStoredExactlyWhenItsTextChanges) {
  SKIP_WITHOUT_NAMESPACES();
  std::mt19937 random(20261215);
  // Lines of the written form, and others; a file of the first kind alone, with k=1 in
  // its section [s], may be stored as it is.
  const char* const writtenLines[] = {"a=1\n", "b=\"\"\"x\ny\"\"\"\n", "\"c d\"=2\n", "e=\n"};
  const char* const otherLines[] = {"a = 1\n", "; c\n", "\n", "\r\n", "- = 3\n", "z=1 \\\n  2\n", "[t]\n"};
  Scenario scenario;
  scenario.configFile = "";
  constexpr int fileCount = 40;
  for (int file = 0; file < fileCount; ++file) {
    std::string text;
    for (std::size_t line = random() % 3; line > 0; --line) text += writtenLines[random() % std::size(writtenLines)];
    text += "\n[s]\nk=1\n\n";
    if (random() % 2 == 0) {
      const std::string other = otherLines[random() % std::size(otherLines)];
      text.insert(random() % (text.size() + 1), other);
    }
    for (int again = 0; again < 2; ++again) {
      CommandRun run{{"s", "k", "1"}};
      // A shell quotes nothing in single quotes, and the lines hold none.
      if (again == 0) run.before = "printf '%s' '" + text + "' >/etc/default/ovrin\n";
      run.before += "cp /etc/default/ovrin /opt/before; stat -c '%i %y' /etc/default/ovrin >/opt/stat";
      run.after =
          "cmp -s /etc/default/ovrin /opt/before && echo same || echo changed\n"
          "stat -c '%i %y' /etc/default/ovrin | cmp -s - /opt/stat && echo kept || echo stored";
      scenario.runs.push_back(run);
    }
  }
  const ScenarioResult result = runScenario(scenario);
  int kept = 0;
  int stored = 0;
  for (std::size_t index = 0; index < result.runs.size(); ++index) {
    const RunResult& run = result.runs[index];
    SCOPED_TRACE(index);
    if (run.status != 0) continue;  // a file that does not load
    const bool second = index % 2 == 1;
    EXPECT_TRUE(run.inspection == "same\nkept\n" || run.inspection == "changed\nstored\n") << run.inspection;
    if (second) {
      EXPECT_EQ(run.inspection, "same\nkept\n");
    } else {
      kept += run.inspection == "same\nkept\n" ? 1 : 0;
      stored += run.inspection == "changed\nstored\n" ? 1 : 0;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(stored, 0);
}

}  // namespace
