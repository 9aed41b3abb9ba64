// What the command writes as an administrator meets it: fatal reports with the local
// time, a listing written whole or a failed run, output that cannot be written, and
// escapes on a terminal.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "command_runner.h"

namespace {

std::string localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  return {stamp, std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local)};
}

TEST(Command, FatalReportsCarryTheLocalTime) {
  SKIP_WITHOUT_NAMESPACES();
  // A zone of its own, so that neither UTC nor this machine's zone can pass by chance.
  const char* const zone = "QRV-05:30";
  const char* const previous = std::getenv("TZ");
  const std::string saved = previous == nullptr ? "" : previous;
  ::setenv("TZ", zone, 1);
  ::tzset();
  const std::string before = localTimeNow();
  Scenario scenario;
  scenario.environment = {std::string("TZ=") + zone};
  scenario.runs = {{{"a", "k", "v"}}};
  const ScenarioResult result = runScenario(scenario);
  const std::string after = localTimeNow();
  if (previous == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", saved.c_str(), 1);
  }
  ::tzset();
  const std::string stamp = result.runs[0].standardError.substr(0, before.size());
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(result.runs[0].status, 1);
  expectFatalReport(
      result.runs[0].standardError,
      "❌ Failed to open default config template: open /opt/config/ovrin.default.ini: no such file or directory\n");
}

TEST(Command, OutputThatCannotBeWrittenDoesNotStopTheUpdate) {
  SKIP_WITHOUT_NAMESPACES();
  CommandRun brokenPipe{{"", "k", "2"}};
  brokenPipe.closedStandardOutput = true;
  CommandRun closedOutput{{"", "k", "2"}};
  closedOutput.noStandardOutput = true;
  for (const CommandRun& run : {brokenPipe, closedOutput}) {
    Scenario scenario;
    scenario.configFile = "k = 1\n";
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.configFile, "k=2\n\n");
  }
}

// A listing is written whole, or the run fails: a parent may leave standard output
// non-blocking (the run then waits until its reader takes more), or a disk may fill.
TEST(Command, TheListingIsWrittenWholeOrTheRunFails) {
  SKIP_WITHOUT_NAMESPACES();
  std::string configFile = "[big]\n";
  std::string listing = "📘 Section [big] contents:\n";
  for (int line = 0; line < 20000; ++line) {
    configFile += "key" + std::to_string(line) + " = value\n";
    listing += "  key" + std::to_string(line) + " = value\n";
  }
  listing += "  k = 2\n";
  CommandRun slowReader{{"big", "k", "2"}};
  slowReader.nonBlockingOutputReadAfterSeconds = 1;
  CommandRun fullDisk{{"big", "k", "2"}};
  fullDisk.standardOutputFile = "/opt/small/listing";
  for (const CommandRun& run : {slowReader, fullDisk}) {
    const bool full = !run.standardOutputFile.empty();
    SCOPED_TRACE(full ? "a full disk" : "a non-blocking pipe");
    Scenario scenario;
    scenario.configFile = configFile;
    scenario.setup = "mkdir /opt/small; mount -t tmpfs -o size=4k tmpfs /opt/small";
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    if (full) {
      EXPECT_EQ(result.runs[0].status, 1);
      expectFatalReport(result.runs[0].standardError,
                        "❌ Failed to write output: write standard output: no space left on device\n");
    } else {
      EXPECT_EQ(result.runs[0].status, 0);
      EXPECT_EQ(result.runs[0].standardError, "");
      EXPECT_TRUE(result.runs[0].standardOutput == listing) << result.runs[0].standardOutput.size();
    }
    // The file was stored before the listing.
    ASSERT_TRUE(result.configFile.has_value());
    EXPECT_TRUE(result.configFile->ends_with("\nkey19999=value\nk=2\n\n"));
  }
}

struct TerminalCase {
  const char* description;
  Terminal terminal;
  bool listingEscaped;  // standard output is a terminal
  bool reportEscaped;   // standard error is
};

// Each stream is escaped exactly when it is a terminal itself, whatever the other one is.
TEST(Command, OnATerminalControlCharactersOfTheFileAndTheArgumentsAreEscaped) {
  SKIP_WITHOUT_NAMESPACES();
  // An escape sequence that would move up a line and erase it, to forge the line above.
  const std::string forged = "\x1b[1A\x1b[2Kk = safe";
  const TerminalCase cases[] = {
      {"both on one terminal", Terminal::both, true, true},
      {"files", Terminal::none, false, false},
      {"standard output alone on a terminal", Terminal::standardOutput, true, false},
      {"standard error alone on a terminal", Terminal::standardError, false, true},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "[s]\nk = 1" + forged + "\n";
    // U+009B, the one-character form of ESC [, then a byte that is no UTF-8, and U+202E,
    // which shows what follows it from right to left.
    CommandRun listed{{"s", "tab\tname",
                       "\xc2\x9b"
                       "2K\r\xff\xe2\x80\xae"}};
    listed.terminal = c.terminal;
    CommandRun failed{{"s", "k", "2"}};
    failed.terminal = c.terminal;
    failed.before = "printf '[s\\033[2K\\n' >/etc/default/ovrin";
    scenario.runs = {listed, failed};
    const ScenarioResult result = runScenario(scenario);
    const std::string listing = c.listingEscaped ? "📘 Section [s] contents:\n  k = 1\\x1b[1A\\x1b[2Kk = safe\n"
                                                   "  tab\tname = \\u009b2K\\r\\xff\\u202e\n"
                                                 : "📘 Section [s] contents:\n  k = 1" + forged +
                                                       "\n  tab\tname = \xc2\x9b"
                                                       "2K\r\xff\xe2\x80\xae\n";
    EXPECT_EQ(result.runs[0].standardOutput, listing);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.runs[1].status, 1);
    // One terminal shows both streams.
    const bool shared = c.terminal == Terminal::both;
    EXPECT_EQ(shared ? result.runs[1].standardError : result.runs[1].standardOutput, "");
    expectFatalReport(shared ? result.runs[1].standardOutput : result.runs[1].standardError,
                      c.reportEscaped ? "❌ Failed to load INI file: unclosed section: [s\\x1b[2K\n\n"
                                      : "❌ Failed to load INI file: unclosed section: [s\x1b[2K\n\n");
  }
}

}  // namespace
