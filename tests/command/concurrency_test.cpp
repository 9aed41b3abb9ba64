// Runs at the same moment take turns: no update is lost, nothing that was stored before
// is damaged, and a missing file is seeded once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"

namespace {

const std::string seedingNotice = "🆕 Copied default config from /opt/config/ovrin.default.ini to /etc/default/ovrin\n";

TEST(Concurrency, RunsAtTheSameMomentKeepEveryUpdate) {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int runCount = 24;
  Scenario scenario;
  scenario.templateFile = "[s]\nseed = 1\n" + std::string(20000, ';') + "\n";
  scenario.concurrent = true;
  for (int index = 0; index < runCount; ++index) scenario.runs.push_back({{"s", "p" + std::to_string(index), "v"}});
  const ScenarioResult result = runScenario(scenario);
  int notices = 0;
  for (const RunResult& run : result.runs) {
    EXPECT_EQ(run.status, 0) << run.standardError;
    notices += run.standardOutput.starts_with(seedingNotice) ? 1 : 0;
  }
  EXPECT_EQ(notices, 1);
  ASSERT_TRUE(result.configFile.has_value());
  EXPECT_TRUE(result.configFile->starts_with("\n[s]\nseed=1\n")) << *result.configFile;
  for (int index = 0; index < runCount; ++index) {
    EXPECT_NE(result.configFile->find("\np" + std::to_string(index) + "=v\n"), std::string::npos) << index;
  }
}

// A file large enough that a rewrite takes a while, in its written form, so that every
// line it held can be looked for afterwards.
std::string existingFile() {
  std::string file = "\n";
  for (int section = 0; section < 20; ++section) {
    file += "[old" + std::to_string(section) + "]\n";
    for (int property = 0; property < 500; ++property) {
      file += "k" + std::to_string(property) + "=" + std::to_string(section * property) + "\n";
    }
    file += "\n";
  }
  return file;
}

struct StressCase {
  const char* description;
  bool seeded;  // the first batch meets a missing file
  std::string setup;
};

TEST(Concurrency, BatchesOfRunsLoseNoUpdateAndDamageNothing) {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int batchCount = 5;
  constexpr int batchSize = 20;
  const std::string before = existingFile();
  const StressCase cases[] = {
      {"present file", false, ""},
      {"missing file", true, ""},
      // Every run of the first batch finds it and races to replace it.
      {"a lock file that no run made", false, "touch /etc/default/.ovrin.lock; chmod 644 /etc/default/.ovrin.lock"},
  };
  for (const StressCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    (c.seeded ? scenario.templateFile : scenario.configFile) = before;
    scenario.setup = c.setup;
    scenario.concurrent = true;
    scenario.batchSize = batchSize;
    for (int index = 0; index < batchCount * batchSize; ++index) {
      // Half the runs add to a section of their own, half to one that many share.
      const std::string section = index % 2 == 0 ? "new" + std::to_string(index) : "old" + std::to_string(index % 20);
      scenario.runs.push_back({{section, "p" + std::to_string(index), "v" + std::to_string(index)}});
    }
    const ScenarioResult result = runScenario(scenario);
    int notices = 0;
    for (const RunResult& run : result.runs) {
      EXPECT_EQ(run.status, 0) << run.standardError;
      EXPECT_EQ(run.standardError, "");
      notices += run.standardOutput.starts_with(seedingNotice) ? 1 : 0;
    }
    EXPECT_EQ(notices, c.seeded ? 1 : 0);
    ASSERT_TRUE(result.configFile.has_value());
    const std::string& after = *result.configFile;
    // Every section keeps its former properties in order, and each run's property is
    // there with its own value.
    EXPECT_TRUE(after.starts_with("\n[old0]\nk0=0\nk1=0\n"));
    for (int index = 0; index < batchCount * batchSize; ++index) {
      const std::string line = "\np" + std::to_string(index) + "=v" + std::to_string(index) + "\n";
      EXPECT_NE(after.find(line), std::string::npos) << line;
    }
    std::size_t position = 0;
    for (const std::string& line : linesOf(before)) {
      if (line.empty()) continue;
      position = after.find("\n" + line + "\n", position);
      ASSERT_NE(position, std::string::npos) << line;
    }
    // One line for each property added to a former section, three ("[section]", the
    // property, the empty line) for each new section.
    constexpr std::size_t added = batchCount * batchSize / 2 * (1 + 3);
    EXPECT_EQ(linesOf(after).size(), linesOf(before).size() + added);
  }
}

struct UnlockedCase {
  const char* description;
  std::string setup;
  bool unprivileged;  // every run, or with mixed every other one
  bool mixed = false;
};

TEST(Concurrency, RunsWithoutTheLockFileTakeTurnsOnTheFileItself) {
  SKIP_WITHOUT_NAMESPACES();
  constexpr int runCount = 40;
  const UnlockedCase cases[] = {
      // The user can write the file, but neither make the lock file nor a new file beside it.
      {"a user's own file in root's folder", "chown 65534 /etc/default/ovrin", true},
      {"a read-only folder whose link leads to a file elsewhere",
       "mkdir /opt/data; mv /etc/default/ovrin /opt/data/ovrin; ln -s /opt/data/ovrin /etc/default/ovrin\n"
       "mount -o remount,ro /etc/default",
       false},
      // Root's runs take the lock file, the user's cannot: they meet on the file.
      {"root and a user on the user's file in root's folder", "chown 65534 /etc/default/ovrin", true, true},
      {"root and a user on the user's file in the user's folder",
       "mkdir /opt/u; mv /etc/default/ovrin /opt/u/ovrin; chown -R 65534 /opt/u; ln -s /opt/u/ovrin /etc/default/ovrin",
       true, true},
  };
  for (const UnlockedCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "[s]\nseed = 1\n" + std::string(20000, ';') + "\n";
    scenario.setup = c.setup;
    scenario.concurrent = true;
    scenario.batchSize = 20;
    for (int index = 0; index < runCount; ++index) {
      scenario.runs.push_back(
          {{"s", "p" + std::to_string(index), "v"}, c.unprivileged && (!c.mixed || index % 2 == 0)});
    }
    scenario.inspect = "cat /etc/default/ovrin";
    const ScenarioResult result = runScenario(scenario);
    for (const RunResult& run : result.runs) {
      EXPECT_EQ(run.status, 0) << run.standardError;
      EXPECT_EQ(run.standardError, "");
    }
    EXPECT_TRUE(result.inspection.starts_with("\n[s]\nseed=1\n")) << result.inspection;
    for (int index = 0; index < runCount; ++index) {
      EXPECT_NE(result.inspection.find("\np" + std::to_string(index) + "=v\n"), std::string::npos) << index;
    }
  }
}

}  // namespace
