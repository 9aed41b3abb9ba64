// How the command stores the document: the written form it gives any file, which reads
// back as what it wrote and which no argument can add a section to.

#include <gtest/gtest.h>

#include "command_runner.h"

namespace {

// Both tests run the command twice on one file, so that the second run must parse what the first
// one stored, and then compare the listings and the final bytes.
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
  // Only the value differs between the runs, so a name or value damaged by the first write would
  // show up in the second listing.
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
  // Keys under [DEFAULT] join those before the first header, so late follows mode. The name "-" is
  // stored as "#1", quoted because a bare # would start a comment. Carriage returns survive only
  // inside the triple quotes.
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
  // This listing would look the same if the first value had created [admin], since password would
  // then just change from none to set.
  EXPECT_EQ(result.runs[1].standardOutput, "📘 Section [admin] contents:\n  password = set\n");
  // The stored file settles it: the header text stays inside k's quotes, and a separate [admin]
  // follows. The leading line feed is the blank line that ends the empty unnamed section.
  EXPECT_EQ(result.configFile, "\n[a]\nk=\"\"\"x\n[admin]\npassword = none\"\"\"\n\n[admin]\npassword=set\n\n");
}

}  // namespace
