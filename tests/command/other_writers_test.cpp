// Other programs that write the configuration file while a run goes on: an editor that
// saves by renaming its file over the name, a tool that rewrites the file in place
// without a lock, runs in another mount namespace that shares the file, runs that could
// not make the lock file. A run stores only over the text it read: it reads the file
// again, or fails and keeps the other program's text; no update is lost unreported.

#include <gtest/gtest.h>

#include "command_runner.h"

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

TEST(OtherWriters, ARunStoresOnlyOverTheTextItRead) {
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

// The host's file is bound into a container's own /etc/default: the runs of the two
// mount namespaces have lock files of their own, and write the file in place (a file
// mounted on its own cannot be renamed over). They take turns on the file itself.
TEST(OtherWriters, RunsInTwoMountNamespacesKeepEveryUpdate) {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int runCount = 24;
  const std::string bindShared = "touch /etc/default/ovrin; mount --bind /opt/shared/ovrin /etc/default/ovrin";
  Scenario scenario;
  scenario.setup = "mkdir /opt/shared; printf '[s]\\nseed = 1\\n' >/opt/shared/ovrin\n" + bindShared;
  scenario.concurrent = true;
  for (int index = 0; index < runCount; ++index) {
    CommandRun run{{"s", "p" + std::to_string(index), "v"}};
    if (index % 2 == 1) run.ownMountNamespace = "mount -t tmpfs tmpfs /etc/default\n" + bindShared;
    scenario.runs.push_back(run);
  }
  scenario.inspect = "cat /opt/shared/ovrin";
  const ScenarioResult result = runScenario(scenario);
  for (const RunResult& run : result.runs) {
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_TRUE(result.inspection.starts_with("\n[s]\nseed=1\n")) << result.inspection;
  for (int index = 0; index < runCount; ++index) {
    EXPECT_NE(result.inspection.find("\np" + std::to_string(index) + "=v\n"), std::string::npos) << index;
  }
}

// A run that found /etc/default read-only, and so no lock file, meets one that found it
// writable and took the lock file: they still take turns on the file.
TEST(OtherWriters, ARunWithoutTheLockFileAndOneWithItKeepBothUpdates) {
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
