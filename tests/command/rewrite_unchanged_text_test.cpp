// How the command stores the document: a run whose text is the former one, to the byte,
// stores nothing and opens nothing for writing; any other text is stored, however large
// the file and however little it differs.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "command_runner.h"
#include "test_labels.h"

namespace {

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
