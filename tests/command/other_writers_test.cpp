// Other programs that write the configuration file while a run goes on: an editor that
// saves by renaming its file over the name, a tool that rewrites the file in place
// without a lock, runs in another mount namespace that shares the file, runs that could
// not make the lock file. A run stores only over the text it read: it reads the file
// again, or fails and keeps the other program's text; no update is lost unreported.

#include <gtest/gtest.h>

#include "command_runner.h"
#include "test_labels.h"

namespace {

// 10,000 properties, more than one read of the file takes.
std::string largeSection() {
  std::string text = "[s]\n";
  for (int line = 0; line < 10000; ++line) text += "k" + std::to_string(line) + " = 1\n";
  return text;
}

struct OtherWriterCase {
  const char* description;
  std::string setup;        // after the file is made
  std::string pauseBefore;  // the run's call before which the other program writes
  std::string change;       // what the other program does
  int status;
  std::string report;     // empty for a run that ends well
  std::string storedEnd;  // how the file ends afterwards
};

TEST_WITH_LABELS(OtherWriters, ARunStoresOnlyOverTheTextItRead, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  const std::string editorSaves =
      "printf '[s]\\nk = editor\\nfrom = editor\\n' >/etc/default/ovrin.new; mv /etc/default/ovrin.new "
      "/etc/default/ovrin";
  const OtherWriterCase cases[] = {
      // The name is checked before the swap: the editor's file comes after that check,
      // and is what the swap displaces; it is swapped back, and read.
      {"an editor's file renamed over the name just before the new one", "", "renameat2", editorSaves, 0, "",
       "\n[s]\nk=2\nfrom=editor\n\n"},
      // Two hard links keep the file where it is: the text goes into the file that the
      // editor's took the name of, which the run cannot undo.
      {"the same while the text is written in place", "ln /etc/default/ovrin /etc/default/second", "fsync", editorSaves,
       1, "❌ Failed to write config file: write /etc/default/ovrin: replaced by another program during the run\n",
       "[s]\nk = editor\nfrom = editor\n"},
      {"the file rewritten, longer, in the middle of the read", "", "read#2",
       "printf '[s]\\nother = 1\\n' >/opt/other; cat /opt/former >>/opt/other; cat /opt/other >/etc/default/ovrin", 0,
       "", "\nk9999=1\nj=2\n\n"},
      {"the file rewritten, shorter, in the middle of the read", "", "read#2",
       "printf '[s]\\nother = 1\\n' >/etc/default/ovrin", 0, "", "\n[s]\nother=1\nj=2\n\n"},
      {"an append after the text was read", "", "fchown", "printf '[t]\\nx = 1\\n' >>/etc/default/ovrin", 0, "",
       "\nk9999=1\nj=2\n\n[t]\nx=1\n\n"},
  };
  for (const OtherWriterCase& c : cases) {
    SCOPED_TRACE(c.description);
    const bool large = std::string(c.pauseBefore).starts_with("read") || c.pauseBefore == "fchown";
    Scenario scenario;
    scenario.configFile = large ? largeSection() : "[s]\nk = 1\n";
    scenario.setup = "mkdir -m 1777 /opt/pause; cp /etc/default/ovrin /opt/former\n" + c.setup;
    scenario.runs = {pausingRun({"s", large ? "j" : "k", "2"}, c.pauseBefore, c.change)};
    scenario.inspect = "ls -A /etc/default; cat /etc/default/second 2>/dev/null || true";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
    EXPECT_TRUE(result.runs[0].paused);
    EXPECT_EQ(result.runs[0].status, c.status);
    if (c.report.empty()) {
      EXPECT_EQ(result.runs[0].standardError, "");
    } else {
      expectFatalReport(result.runs[0].standardError, c.report);
    }
    ASSERT_TRUE(result.configFile.has_value());
    const std::string& stored = *result.configFile;
    EXPECT_TRUE(stored.ends_with(c.storedEnd))
        << stored.substr(stored.size() - std::min<std::size_t>(stored.size(), 80));
    // A file read again is read whole: the other program's text, with the run's value
    // and nothing of the text that stood before.
    if (std::string(c.change).find("other") != std::string::npos) {
      EXPECT_TRUE(stored.starts_with("\n[s]\nother=1\n")) << stored.substr(0, 80);
      EXPECT_EQ(stored.find("other"), stored.rfind("other"));
    }
    // No new file is left beside it; a second link holds the run's text.
    const bool inPlace = !c.setup.empty();
    EXPECT_EQ(result.inspection, std::string(".ovrin.lock\novrin\n") + (inPlace ? "second\n\n[s]\nk=2\n\n" : ""))
        << result.inspection;
  }
}

struct SharedFileCase {
  const char* description;
  std::string setup;  // makes /opt/shared, the folder of the shared file
  bool readLock;      // another user holds a read lock of the file for two seconds
  int runCount;
};

// The host's file is bound into a container's own /etc/default: the runs of the two
// mount namespaces have lock files of their own, and write the file in place (a file
// mounted on its own cannot be renamed over). They take turns on the file itself, also
// where another user holds a read lock of it for a while, and where the file system
// keeps whole seconds, so that updates of the same length leave the same times.
TEST(OtherWriters, RunsInTwoMountNamespacesKeepEveryUpdate) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string readLockForTwoSeconds =
      "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"import fcntl, time; "
      "f = open('/opt/shared/ovrin'); fcntl.lockf(f, fcntl.LOCK_SH); time.sleep(2)\" &\nsleep 0.3";
  const SharedFileCase cases[] = {
      {"on tmpfs", "mkdir /opt/shared", false, 24},
      {"with a reader's lock held meanwhile", "mkdir /opt/shared", true, 24},
      // Inodes of 128 bytes keep times in whole seconds.
      {"on ext2 with whole seconds",
       "mkdir /opt/shared; truncate -s 4M /opt/ext2.img; mkfs.ext2 -q -I 128 /opt/ext2.img; "
       "mount -o loop /opt/ext2.img /opt/shared",
       false, 8},
  };
  const std::string bindShared = "touch /etc/default/ovrin; mount --bind /opt/shared/ovrin /etc/default/ovrin";
  for (const SharedFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Each run sets one property from 0 to 1: every text has the same length.
    std::string text = "[s]\\n";
    for (int index = 0; index < c.runCount; ++index) text += "p" + std::to_string(index) + "=0\\n";
    Scenario scenario;
    scenario.setup = c.setup + "\nprintf '" + text + "' >/opt/shared/ovrin; chmod 644 /opt/shared/ovrin\n" +
                     bindShared + "\n" + (c.readLock ? readLockForTwoSeconds : "");
    scenario.concurrent = true;
    for (int index = 0; index < c.runCount; ++index) {
      CommandRun run{{"s", "p" + std::to_string(index), "1"}};
      if (index % 2 == 1) run.ownMountNamespace = "mount -t tmpfs tmpfs /etc/default\n" + bindShared;
      scenario.runs.push_back(run);
    }
    scenario.inspect = "cat /opt/shared/ovrin";
    const ScenarioResult result = runScenario(scenario);
    for (const RunResult& run : result.runs) {
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(run.status, 0);
    }
    for (int index = 0; index < c.runCount; ++index) {
      EXPECT_NE(result.inspection.find("\np" + std::to_string(index) + "=1\n"), std::string::npos) << index;
    }
  }
}

// The host replaces its file, which a container had bound into its own /etc/default: the
// container's file has no name left, and a text written to it would never be seen, nor
// is its text the file's any more.
TEST(OtherWriters, AFileThatAnotherNamespaceReplacedIsNotWrittenUnseen) {
  SKIP_WITHOUT_NAMESPACES();
  for (const char* value : {"2", "1"}) {
    SCOPED_TRACE(value == std::string("1") ? "a run that would change nothing" : "a run that changes the file");
    Scenario scenario;
    scenario.configFile = "k=1\n\n";
    scenario.concurrent = true;
    CommandRun container{{"", "k", value}};
    // Bound before the host's run, which takes place while the container's waits.
    container.ownMountNamespace =
        "touch /opt/host-file; mount --bind /etc/default/ovrin /opt/host-file; mount -t tmpfs tmpfs /etc/default\n"
        "touch /etc/default/ovrin; mount --bind /opt/host-file /etc/default/ovrin; sleep 2";
    CommandRun host{{"", "h", "1"}};
    host.before = "sleep 0.5";
    scenario.runs = {container, host};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[1].standardError, "");
    EXPECT_EQ(result.runs[1].status, 0);
    EXPECT_EQ(result.runs[0].status, 1);
    expectFatalReport(result.runs[0].standardError,
                      "❌ Failed to write config file: write /etc/default/ovrin: replaced by another program during "
                      "the run\n");
    EXPECT_EQ(result.configFile, "k=1\nh=1\n\n");
  }
}

// The other program's file, which the swap displaced, cannot be swapped back: it keeps
// the new file's hidden name, which the report gives, and nothing is removed.
TEST_WITH_LABELS(OtherWriters, AnotherProgramsFileThatCannotBePutBackIsKept, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.configFile = "k = 1\n";
  scenario.setup = "mkdir -m 1777 /opt/pause";
  // The next run, which looks for files left behind, leaves it alone.
  scenario.runs = {pausingRun({"", "k", "2"}, "renameat2",
                              "printf 'k = editor\\n' >/etc/default/ovrin.new; mv /etc/default/ovrin.new "
                              "/etc/default/ovrin",
                              {"QUORVEL_TEST_FAULTS=exchange-back-error"}),
                   {{"", "k", "2"}}};
  scenario.inspect = "cat /etc/default/.ovrin.quorvel-*-kept";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_TRUE(result.runs[0].paused);
  EXPECT_EQ(result.runs[0].status, 1);
  EXPECT_NE(result.runs[0].standardError.find(
                "❌ Failed to write config file: write /etc/default/ovrin: replaced by another program during the run; "
                "its file could not be put back (input/output error) and is now /etc/default/.ovrin.quorvel-"),
            std::string::npos)
      << result.runs[0].standardError;
  EXPECT_EQ(result.configFile, "k=2\n\n");
  EXPECT_EQ(result.inspection, "k = editor\n");
}

// A run that finds another run's new file on its way (named from the start where the file
// system has no unnamed files) leaves it alone: only files that no run holds are left
// behind.
TEST_WITH_LABELS(OtherWriters, ANewFileOnItsWayIsNotTakenForOneLeftBehind, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.setup =
      "mkdir -m 1777 /opt/pause; mkdir /opt/u; printf 'k=1\\n\\n' >/opt/u/ovrin; chown -R 65534:65534 /opt/u\n"
      "ln -s /opt/u/ovrin /etc/default/ovrin";
  // While the user's run writes its new text, root's run, which changes nothing, looks
  // for files left behind beside the file.
  CommandRun user = pausingRun({"", "k", "2"}, "pwrite", "\"$QUORVEL_COMMAND\" '' k 1 >/dev/null",
                               {"QUORVEL_TEST_FAULTS=no-unnamed-files", "QUORVEL_TEST_WATCH=/opt/u"});
  user.unprivileged = true;
  scenario.runs = {user};
  scenario.inspect = "cat /opt/u/ovrin; ls -A /opt/u";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
  EXPECT_TRUE(result.runs[0].paused);
  EXPECT_EQ(result.runs[0].standardError, "");
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.inspection, "k=2\n\novrin\n");
}

// A run that found /etc/default read-only, and so no lock file, meets one that found it
// writable and took the lock file: they still take turns on the file.
TEST_WITH_LABELS(OtherWriters, ARunWithoutTheLockFileAndOneWithItKeepBothUpdates, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.setup =
      "mkdir /opt/data; mkdir -m 1777 /opt/pause; printf '[s]\\nk = 1\\n' >/opt/data/ovrin\n"
      "ln -s /opt/data/ovrin /etc/default/ovrin; mount -o remount,ro /etc/default";
  // The first open is for reading, the second for writing, after the text was read.
  scenario.runs = {pausingRun({"s", "a", "1"}, "open#2",
                              "mount -o remount,rw /etc/default; \"$QUORVEL_COMMAND\" s b 2 >/dev/null",
                              {"QUORVEL_TEST_WATCH=/opt/data"})};
  scenario.inspect = "cat /opt/data/ovrin; ls -A /etc/default";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].duringStatus, 0) << result.runs[0].duringOutput;
  EXPECT_TRUE(result.runs[0].paused);
  EXPECT_EQ(result.runs[0].standardError, "");
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.inspection, "\n[s]\nk=1\nb=2\na=1\n\n.ovrin.lock\novrin\n");
}

}  // namespace
