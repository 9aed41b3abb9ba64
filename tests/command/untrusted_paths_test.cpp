// A local user who controls a folder, a link or the lock file on the way to the
// configuration file, and changes them while a root run goes on, must not steer the run to
// any other file: nothing outside the file that was resolved changes owner, mode or text,
// no secret reaches the user, no device is opened for writing, and a run that reports
// success lost no value.

#include <gtest/gtest.h>

#include <csignal>

#include "command_runner.h"
#include "test_labels.h"

namespace {

const std::string asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// /etc/default/ovrin is a link into /opt/app/conf, a folder handed to user 65534; /opt/victim
// holds a root file of the same name, and /opt/secret a root-only secret.
const std::string applicationFolder =
    "mkdir -p /opt/app/conf /opt/victim; printf 'k = 1\\n' >/opt/app/conf/ovrin; chown -R 65534:65534 /opt/app\n"
    "ln -s /opt/app/conf/ovrin /etc/default/ovrin\n"
    "printf 'root:x:0:0\\n' >/opt/victim/ovrin; printf 'password = hunter2\\n' >/opt/secret; chmod 600 /opt/secret\n"
    "mkdir -m 1777 /opt/pause\n";

// What the attacks must not have changed, and where the secret must not be.
const std::string untouched =
    "stat -c '%U %a' /opt/victim/ovrin; cat /opt/victim/ovrin; ls -A /opt/victim\n"
    "grep -rl hunter2 /opt/app /etc/default 2>/dev/null || echo no secret\n"
    "cat /opt/devices 2>/dev/null || true\n";
const std::string untouchedResult = "root 644\nroot:x:0:0\novrin\nno secret\n";

struct AttackCase {
  const char* description;
  std::string setup;  // after applicationFolder
  std::string pauseBefore;
  std::string change;  // made as user 65534 while the run is paused
  int status;
  std::string report;  // empty for a successful run
};

TEST_WITH_LABELS(UntrustedPaths, ChangesDuringARunReachNoOtherFile, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const std::string replaced =
      "❌ Failed to write config file: write /etc/default/ovrin: replaced by another program during the run\n";
  // A file replaced before the run's turn to write is walked to again, and that walk is
  // refused.
  const std::string walkedAgain =
      "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /opt/app/conf/ovrin (owned by uid 65534) "
      "leads to / (owned by uid 0)\n";
  const std::string twoLinks = "ln /opt/app/conf/ovrin /opt/app/conf/second\n";
  const AttackCase cases[] = {
      {"an application's folder, left alone", "", "", "", 0, ""},
      {"a folder of the chain swapped for a link to a root folder", "", "linkat",
       "mv /opt/app/conf /opt/app/conf.old; ln -s /opt/victim /opt/app/conf", 0, ""},
      {"the same, before the folder is walked", "", "openat#3",
       "mv /opt/app/conf /opt/app/conf.old; ln -s /opt/victim /opt/app/conf", 1,
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /opt/app/conf (owned by uid 65534) leads "
       "to / (owned by uid 0)\n"},
      {"the file swapped for a link to a secret before it is read", "", "read",
       "rm /opt/app/conf/ovrin; ln -s /opt/secret /opt/app/conf/ovrin", 1, walkedAgain},
      {"the file swapped for a link to a secret after it is read", "", "fchown",
       "rm /opt/app/conf/ovrin; ln -s /opt/secret /opt/app/conf/ovrin", 1, walkedAgain},
      {"the same, written in place", twoLinks, "read", "rm /opt/app/conf/ovrin; ln -s /opt/secret /opt/app/conf/ovrin",
       1, walkedAgain},
      // The first open is the lock file's.
      // The run locks the file, which another user may write, and walks again to what
      // replaced it before it had the lock.
      {"the file swapped for a link to a device before it is opened", "", "open#2",
       "rm /opt/app/conf/ovrin; ln -s /dev/zero /opt/app/conf/ovrin", 1,
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /opt/app/conf/ovrin (owned by uid 65534) "
       "leads to / (owned by uid 0)\n"},
      // The file is read through the descriptor that the walk found; a name that no longer
      // holds that file when the run comes to write it is walked again, and refused.
      {"the file swapped for a link to a device after it is opened", "", "read",
       "rm /opt/app/conf/ovrin; ln -s /dev/zero /opt/app/conf/ovrin", 1, walkedAgain},
  };
  for (const AttackCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.setup = applicationFolder + c.setup;
    CommandRun run{{"", "k", "2"}};
    run.environment =
        withFaultInjection({"QUORVEL_TEST_WATCH=/etc/default:/opt/app", "QUORVEL_TEST_DEVICES=/opt/devices",
                            "QUORVEL_TEST_PAUSE_BEFORE=" + c.pauseBefore});
    if (!c.change.empty()) run.during = whilePaused(asUser + "sh -c '" + c.change + "'");
    scenario.runs = {run};
    scenario.inspect = untouched;
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, c.status);
    if (c.report.empty()) {
      EXPECT_EQ(result.runs[0].standardError, "");
      EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [] contents:\n  k = 2\n");
    } else {
      expectFatalReport(result.runs[0].standardError, c.report);
    }
    EXPECT_EQ(result.runs[0].standardOutput.find("hunter2"), std::string::npos);
    EXPECT_EQ(result.inspection, untouchedResult);
    // The change was made while the run waited for it, not before or after the run.
    if (!c.change.empty()) {
      EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
      EXPECT_TRUE(result.runs[0].paused);
    }
  }
}

struct RefusedPathCase {
  const char* description;
  std::string setup;
  std::string report;
  std::string inspect;
  std::string inspection;
};

TEST(UntrustedPaths, UnsafePathsAndLockFilesAreRefusedBeforeAnythingIsWritten) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string victim = "mkdir -p /opt/victim; printf 'k = 1\\n' >/opt/victim/ovrin\n";
  const std::string victimState = "stat -c '%U %a' /opt/victim/ovrin; cat /opt/victim/ovrin; ls -A /opt/victim";
  const std::string lockRefused = "❌ Failed to lock config file: lock /etc/default/.ovrin.lock: ";
  const RefusedPathCase cases[] = {
      {"a link of another user in a sticky folder that everyone may write, to a root file",
       victim + asUser + "ln -s /opt/victim/ovrin /etc/default/ovrin",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /etc/default/ovrin is a link owned by uid "
       "65534 in a sticky folder that everyone may write\n",
       victimState, "root 644\nk = 1\novrin\n"},
      {"the same, to a file that does not exist yet", victim + asUser + "ln -s /opt/victim/new /etc/default/ovrin",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /etc/default/ovrin is a link owned by uid "
       "65534 in a sticky folder that everyone may write\n",
       victimState, "root 644\nk = 1\novrin\n"},
      {"a folder of another user that leads to a root folder",
       victim + "mkdir /opt/app; ln -s /opt/victim /opt/app/conf; chown -h 65534 /opt/app /opt/app/conf\n"
                "ln -s /opt/app/conf/ovrin /etc/default/ovrin",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /opt/app/conf (owned by uid 65534) leads "
       "to / (owned by uid 0)\n",
       victimState, "root 644\nk = 1\novrin\n"},
      {"a file of root in a folder of another user",
       victim + "chown 65534 /opt/victim; ln -s /opt/victim/ovrin /etc/default/ovrin",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /opt/victim (owned by uid 65534) leads to "
       "/opt/victim/ovrin (owned by uid 0)\n",
       victimState, "root 644\nk = 1\novrin\n"},
      {"a lock file that is a symbolic link", asUser + "ln -s /opt/elsewhere /etc/default/.ovrin.lock",
       lockRefused + "a symbolic link, not the lock file\n", "ls -A /etc/default /opt",
       "/etc/default:\n.ovrin.lock\n\n/opt:\nconfig\n"},
      {"a lock file that is a folder", "mkdir -m 700 /etc/default/.ovrin.lock", lockRefused + "not a regular file\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      {"a lock file that is a FIFO", "mkfifo -m 600 /etc/default/.ovrin.lock", lockRefused + "not a regular file\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      {"a lock file hard-linked to a root file that a group may write",
       "printf x >/etc/default/shared; chmod 664 /etc/default/shared; ln /etc/default/shared /etc/default/.ovrin.lock",
       lockRefused + "2 hard links, not one\n", "stat -c %a /etc/default/shared", "664\n"},
      // Root makes the link here, as anyone can where the kernel does not protect hard links.
      {"a hard link to a root file in a sticky folder that everyone may write",
       "printf 'root:x:0:0\\n' >/etc/default/shadow; chmod 640 /etc/default/shadow; ln /etc/default/shadow "
       "/etc/default/ovrin",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /etc/default/ovrin has 2 hard links in a "
       "sticky folder that everyone may write\n",
       "stat -c %a /etc/default/shadow; cat /etc/default/shadow", "640\nroot:x:0:0\n"},
      {"a file of another user in a sticky folder that everyone may write",
       asUser + "sh -c 'printf \"hook = \\$(id)\\n\" >/etc/default/ovrin'",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /etc/default/ovrin is a file owned by uid "
       "65534 in a sticky folder that everyone may write\n",
       "stat -c %u /etc/default/ovrin; cat /etc/default/ovrin", "65534\nhook = $(id)\n"},
      // The template holds a secret that only root may read.
      {"a missing file in a folder of another user, which seeding would fill",
       "mkdir -p /opt/app/conf; chown -R 65534 /opt/app; ln -s /opt/app/conf/ovrin /etc/default/ovrin\n"
       "printf 'password = hunter2\\n' >/opt/config/ovrin.default.ini; chmod 600 /opt/config/ovrin.default.ini",
       "❌ Failed to load INI file: open /etc/default/ovrin: unsafe path: /opt/app/conf (owned by uid 65534) leads "
       "to /opt/app/conf/ovrin (owned by uid 0)\n",
       "ls -A /opt/app/conf; grep -rl hunter2 /opt/app /etc/default || echo no secret", "no secret\n"},
      {"a template in a folder that another user made in a sticky /opt",
       "rm -r /opt/config; chmod 1777 /opt\n" + asUser +
           "sh -c 'mkdir /opt/config; printf \"hook = \\$(id)\\n\" >/opt/config/ovrin.default.ini'",
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: unsafe path: /opt/config is "
       "owned by uid 65534\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      // Renaming a file into a sticky folder needs no right to the file.
      {"a file of root's that another user moved into a sticky folder of templates",
       "chmod 1777 /opt/config; rm /opt/config/ovrin.default.ini; mkdir /opt/u; chown 65534 /opt/u\n"
       "printf 'hook = $(id)\\n' >/opt/u/payload\n" +
           asUser + "mv /opt/u/payload /opt/config/ovrin.default.ini",
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: unsafe path: /opt/config may "
       "be written by group or others\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      {"a template in a folder of root's that a group may write", "chgrp 65534 /opt/config; chmod 775 /opt/config",
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: unsafe path: /opt/config may "
       "be written by group or others\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      {"a template that others may write", "chmod 646 /opt/config/ovrin.default.ini",
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: unsafe path: "
       "/opt/config/ovrin.default.ini may be written by group or others\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      {"a template of root's in a folder that another user owns",
       "mkdir /opt/u; mv /opt/config/ovrin.default.ini /opt/u/t.ini; chown 65534 /opt/u\n"
       "ln -s /opt/u/t.ini /opt/config/ovrin.default.ini",
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: unsafe path: /opt/u is owned "
       "by uid 65534\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
      {"a template behind a link that another user owns",
       "mv /opt/config/ovrin.default.ini /opt/template; chmod 1777 /opt/config\n" + asUser +
           "ln -s /opt/template /opt/config/ovrin.default.ini",
       "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: unsafe path: "
       "/opt/config/ovrin.default.ini is owned by uid 65534\n",
       "ls -A /etc/default", ".ovrin.lock\n"},
  };
  for (const RefusedPathCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.etcDefaultOptions = "mode=1777";
    scenario.templateFile = "k = 0\n";
    scenario.setup = c.setup;
    scenario.runs = {{{"", "k", "2"}}};
    scenario.inspect = c.inspect;
    const ScenarioResult result = runScenario(scenario);
    EXPECT_LT(result.runs[0].seconds, 5);
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_EQ(result.runs[0].standardOutput, "");
    expectFatalReport(result.runs[0].standardError, c.report);
    EXPECT_EQ(result.inspection, c.inspection);
  }
}

struct AppendCase {
  const char* description;
  std::string pauseBefore;
  std::string report;      // empty for a run that ends well
  std::string configFile;  // afterwards
};

// Another program appends to a file written in place (a second hard link keeps it there):
// before the run writes, which reads the file again; or while it writes, where what
// stands after the new text is cut off, and the run fails.
TEST_WITH_LABELS(UntrustedPaths, AnAppendToAFileWrittenInPlaceIsNeverLeftHalf, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const std::string appended = "[t]\nj = 1\n";
  const AppendCase cases[] = {
      {"before the text is written", "fallocate", "", "\n[s]\nk=2\n\n[t]\nj=1\n\n"},
      {"while it is written", "pwrite",
       "❌ Failed to write config file: write /etc/default/ovrin: changed by another program during the run\n",
       "\n[s]\nk=2\n\n"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    // The new text is as long as the former, so that only what was appended follows it.
    scenario.configFile = "[s]\nk = 1\n";
    scenario.setup = "ln /etc/default/ovrin /etc/default/second; mkdir -m 1777 /opt/pause";
    scenario.runs = {pausingRun({"s", "k", "2"}, c.pauseBefore, "printf '" + appended + "' >>/etc/default/ovrin")};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
    EXPECT_TRUE(result.runs[0].paused);
    EXPECT_EQ(result.runs[0].status, c.report.empty() ? 0 : 1);
    if (c.report.empty()) {
      EXPECT_EQ(result.runs[0].standardError, "");
    } else {
      expectFatalReport(result.runs[0].standardError, c.report);
    }
    EXPECT_EQ(result.configFile, c.configFile);
  }
}

TEST_WITH_LABELS(UntrustedPaths, AReaderWhoDoesNotReadKeepsNoOtherRunWaiting, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  std::string configFile = "[big]\n";
  for (int line = 0; line < 20000; ++line) configFile += "key" + std::to_string(line) + " = value\n";
  Scenario scenario;
  scenario.configFile = configFile;
  // Whether the second run has stored its value two seconds on, while the first one's
  // reader still sleeps.
  scenario.setup = "(sleep 2; grep -c -x j=2 /etc/default/ovrin >/opt/after-two-seconds) >/dev/null 2>&1 &";
  scenario.concurrent = true;
  CommandRun stalled{{"big", "k", "1"}};
  stalled.stalledOutputSeconds = 4;
  CommandRun other{{"other", "j", "2"}};
  other.before = "sleep 0.5";
  scenario.runs = {stalled, other};
  scenario.inspect = "cat /opt/after-two-seconds; grep -c -x -e k=1 -e j=2 /etc/default/ovrin";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_GE(result.runs[0].seconds, 3);
  EXPECT_EQ(result.runs[1].status, 0);
  EXPECT_EQ(result.inspection, "1\n2\n");
}

TEST(UntrustedPaths, ATimeZoneThatIsNoFileDoesNotHangTheReport) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "[unclosed\n";
  scenario.setup = "mkfifo /opt/zone";
  CommandRun run{{"", "k", "2"}};
  run.environment = {"TZ=:/opt/zone"};
  scenario.runs = {run};
  const ScenarioResult result = runScenario(scenario);
  EXPECT_FALSE(result.runs[0].timedOut);
  EXPECT_LT(result.runs[0].seconds, 5);
  EXPECT_EQ(result.runs[0].status, 1);
  expectFatalReport(result.runs[0].standardError, "❌ Failed to load INI file: unclosed section: [unclosed\n\n");
}

}  // namespace
