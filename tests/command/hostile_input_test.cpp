// Files that no one would write by hand: binary bytes, broken encodings and sizes far
// beyond the usual. Each loads or fails with its exact report, and the run's memory stays
// within a small multiple of the file's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "command_runner.h"
#include "test_labels.h"

namespace {

using namespace std::string_literals;

const std::size_t megabyte = std::size_t{1} << 20U;

struct HostileCase {
  const char* description;
  std::string configFile;
  std::vector<std::string> arguments;
  std::string listing;                    // on success
  std::optional<std::string> storedFile;  // on success; the file is unchanged otherwise
  std::string report;                     // on failure
};

std::string repeated(const std::string& piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t index = 0; index < count; ++index) text += piece;
  return text;
}

std::string manySections(std::size_t count, bool written, std::size_t changed) {
  std::string text = written ? "\n" : "";
  for (std::size_t index = 0; index < count; ++index) {
    const std::string number = std::to_string(index);
    text += "[s" + number + "]\nk" + (written ? "=" : " = ") + (index == changed ? "new" : number) + "\n";
    if (written) text += "\n";
  }
  return text;
}

// The report of a load failure on a long line that ends with a line feed: the line
// quoted in part.
std::string reportOfALongLine(const std::string& failure, const std::string& line) {
  return "❌ Failed to load INI file: " + failure + ": " + line.substr(0, 4096) +
         "…[cut: " + std::to_string(line.size()) + " bytes in all]\n\n";
}

constexpr std::size_t hostileCaseCount = 6;

// Built one at a time: the large ones take hundreds of megabytes.
HostileCase hostileCase(std::size_t index) {
  switch (index) {
    case 0:
      return {"NUL bytes",
              "k = a\0b\n[s\0t]\nx = 1\n"s,
              {"", "n", "1"},
              "📘 Section [] contents:\n  k = a\0b\n  n = 1\n"s,
              "k=a\0b\nn=1\n\n[s\0t]\nx=1\n\n"s,
              ""};
    case 1:
      return {"invalid UTF-8",
              "k = \xff\xfe\n[\xc3]\nx = \xed\xa0\x80\n",
              {"\xc3", "x", "\xc3\x28"},
              "📘 Section [\xc3] contents:\n  x = \xc3\x28\n",
              "k=\xff\xfe\n\n[\xc3]\nx=\xc3\x28\n\n",
              ""};
    case 2: {
      const std::string longValue(100 * megabyte, 'x');
      return {"a single line of 100 MB",
              "k = " + longValue + "\n",
              {"", "n", "1"},
              "📘 Section [] contents:\n  k = " + longValue + "\n  n = 1\n",
              "k=" + longValue + "\nn=1\n\n",
              ""};
    }
    case 3:
      return {"a quoted value never closed in 100 MB",
              "k = \"\"\"open\n" + repeated("a line of the value\n", 5 * megabyte),
              {"", "k", "1"},
              "",
              std::nullopt,
              "❌ Failed to load INI file: missing closing key quote from \"\\\"\\\"\\\"open\\n\" to \"\"\n"};
    case 4: {
      const std::string line(64 * megabyte, 'x');
      return {"a line of 64 MiB without a delimiter",
              "[s]\nk = 1\n" + line + "\n",
              {"t", "k", "1"},
              "",
              std::nullopt,
              reportOfALongLine("key-value delimiter not found", line)};
    }
    default:
      return {"a million sections",
              manySections(1000000, false, 1000000),
              {"s999999", "k", "new"},
              "📘 Section [s999999] contents:\n  k = new\n",
              manySections(1000000, true, 999999),
              ""};
  }
}

// Stores text in a file of its own, so that the scenario's processes do not start
// with a copy of it in their memory.
std::string storedCopy(const std::string& text) {
  std::string path = "/tmp/quorvel-hostile-XXXXXX";
  const int file = ::mkstemp(path.data());
  if (file < 0 || ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot store " + path);
  }
  ::close(file);
  ::chmod(path.c_str(), 0644);
  return path;
}

TEST_WITH_LABELS(HostileInput, LoadsOrFailsExactlyWithinBoundedMemory, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  for (std::size_t index = 0; index < hostileCaseCount; ++index) {
    [[maybe_unused]] std::size_t fileSize = 0;
    Scenario scenario;
    {
      const HostileCase c = hostileCase(index);
      fileSize = c.configFile.size();
      scenario.setup = "mv " + storedCopy(c.configFile) + " /etc/default/ovrin";
      scenario.runs = {{c.arguments}};
    }
    scenario.etcDefaultOptions = "mode=755,size=1g";
    const ScenarioResult result = runScenario(scenario);
    const HostileCase c = hostileCase(index);
    SCOPED_TRACE(c.description);
    const RunResult& run = result.runs[0];
    if (c.storedFile) {
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(run.standardOutput == c.listing) << run.standardOutput.substr(0, 200);
      EXPECT_TRUE(result.configFile == c.storedFile) << result.configFile.value_or("(none)").substr(0, 200);
    } else {
      EXPECT_EQ(run.standardOutput, "");
      expectFatalReport(run.standardError, c.report);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(result.configFile == c.configFile);
    }
#ifndef __SANITIZE_ADDRESS__
    // The file's bytes, the document's records (a property or a section costs about a
    // hundred bytes, the most per byte for short lines), and room for the program.
    const long fileKilobytes = static_cast<long>(fileSize / 1024);
    EXPECT_LE(run.peakMemoryKilobytes, 8 * fileKilobytes + 16 * 1024);
#endif
  }
}

// A line too long for the run's memory that fails to load gives its failure, found in one
// pass over the line, not "out of memory": in a section written as it comes and in the
// section being updated, which is held.
TEST_WITH_LABELS(HostileInput, ALineLongerThanTheMemoryGivesItsLoadFailure, "slow", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  struct LongLineCase {
    const char* description;
    const char* lineStart;  // then "x" up to the line's size
    const char* section;
    const char* failure;
  };
  const LongLineCase cases[] = {
      {"no delimiter, written as it comes", "", "t", "key-value delimiter not found"},
      {"no delimiter, held", "", "s", "key-value delimiter not found"},
      {"an unclosed header", "[", "s", "unclosed section"},
  };
  const std::size_t limit = 64 * megabyte;
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.description);
    std::string line = c.lineStart;
    line.resize(2 * limit, 'x');
    const std::string file = "[s]\nk = 1\n" + line + "\n";
    Scenario scenario;
    scenario.setup = "mv " + storedCopy(file) + " /etc/default/ovrin";
    scenario.etcDefaultOptions = "mode=755,size=1g";
    CommandRun run{{c.section, "k", "2"}};
    run.addressSpaceLimit = limit;
    scenario.runs = {run};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardOutput, "");
    expectFatalReport(result.runs[0].standardError, reportOfALongLine(c.failure, line));
    EXPECT_EQ(result.runs[0].status, 1);
    EXPECT_TRUE(result.configFile == file);
  }
}

struct MemoryShape {
  const char* description;
  std::string configFile;
  std::vector<std::string> arguments;
  // Whether the run's memory must stay the same for a file twice as large: what a run
  // holds grows with the names of the largest section (to find one that it repeats),
  // the names of the sections and the target section's text, and with nothing else of
  // the file. Here those stay the same as the file grows; in the other shapes they grow
  // with it, and are held compactly.
  bool streams;
};

constexpr std::size_t memoryShapeCount = 13;
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t shapeSize = 4 * megabyte;  // memory is not measured there
#else
constexpr std::size_t shapeSize = 32 * megabyte;
#endif

// Files of about size bytes whose shape would make memory grow with the number of their
// lines, sections or repeats, built one at a time; the last ones update the big section
// itself, which is held until its end and listed whole.
MemoryShape memoryShape(std::size_t index, std::size_t size) {
  switch (index) {
    case 0: return {"numbered names", repeated("- = v\n", size / 6), {"other", "extra", "1"}, false};
    case 1: return {"one name repeated", repeated("x=\n", size / 3), {"", "x", "1"}, true};
    case 2: return {"tiny sections", manySections(size / 12, false, 0), {"s7", "k", "1"}, false};
    case 3: {
      std::string text = "[small]\nk = 1\n[huge]\n";
      for (std::size_t line = 0; text.size() < size; ++line) text += "k" + std::to_string(line) + "=v\n";
      return {"one huge section", text, {"small", "k", "2"}, false};
    }
    case 4: return {"many repeated headers", repeated("[a]\nk = 1\n[b]\nj = 2\n", size / 20), {"a", "k", "3"}, true};
    case 5:
      return {"a long continued value",
              "k = start \\\n" + repeated("  more \\\n", size / 10) + "\n",
              {"", "j", "1"},
              false};
    case 6:
      return {"a long quoted value",
              "k = \"\"\"start\n" + repeated("a line of the value\n", size / 20) + "\"\"\"\n",
              {"", "j", "1"},
              false};
    case 7: return {"numbered names, updating their section", repeated("- = v\n", size / 6), {"", "extra", "1"}, false};
    case 8: {
      std::string text = "[big]\n";
      for (std::size_t line = 0; text.size() < size; ++line) text += "k" + std::to_string(line) + "=v\n";
      return {"short distinct names, updating their section", text, {"big", "k7", "2"}, false};
    }
    case 9: {
      std::string text = "[small]\nk = 1\n[huge]\n";
      for (std::size_t line = 0; text.size() < size; ++line) text += "key" + std::to_string(line) + " = value\n";
      return {"one huge section, updating it", text, {"huge", "new", "2"}, false};
    }
    case 10: {
      // Its two blocks merge at the first: the section is held whole, though not updated.
      std::string text = "[big]\n";
      std::size_t line = 0;
      for (; text.size() < size / 2; ++line) text += "k" + std::to_string(line) + " = v\n";
      text += "[small]\nk = 1\n[big]\n";
      for (; text.size() < size; ++line) text += "k" + std::to_string(line) + " = w\n";
      return {"a big section opened twice", text, {"small", "k", "2"}, false};
    }
    case 11: {
      std::string text;
      std::size_t line = 0;
      for (; text.size() < size / 2; ++line) text += "k" + std::to_string(line) + " = v\n";
      text += "[s]\nk = 1\n[DEFAULT]\n";
      for (; text.size() < size; ++line) text += "k" + std::to_string(line) + " = w\n";
      return {"a default section continued under a DEFAULT header", text, {"s", "k", "2"}, false};
    }
    default:
      // Written as it comes: the value is copied from the file, not held.
      return {"a long plain value", "[big]\nk = " + std::string(size, 'v') + "\n", {"small", "k", "1"}, true};
  }
}

// Each shape at half the size and at the whole: where what a run may hold stays the same,
// it needs no more memory for the larger file (a run that read the whole file would need
// 16 MiB more), and no run needs more than four bytes per file byte and 16 MiB.
TEST_WITH_LABELS(HostileInput, MemoryStaysBoundedForEveryShapeOfFile, "slow", "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  for (std::size_t index = 0; index < memoryShapeCount; ++index) {
    SCOPED_TRACE(memoryShape(index, 0).description);
    long peaks[2] = {};  // at half the size and at the whole
    for (const std::size_t half : {std::size_t{0}, std::size_t{1}}) {
      const std::size_t size = half == 0 ? shapeSize / 2 : shapeSize;
      [[maybe_unused]] std::size_t fileSize = 0;
      Scenario scenario;
      {
        const MemoryShape shape = memoryShape(index, size);
        fileSize = shape.configFile.size();
        scenario.setup = "mv " + storedCopy(shape.configFile) + " /etc/default/ovrin";
        scenario.runs = {{shape.arguments}, {shape.arguments}};
      }
      for (CommandRun& run : scenario.runs) run.after = "md5sum </etc/default/ovrin";
      scenario.etcDefaultOptions = "mode=755,size=1g";
      scenario.inspect = "ls -A /etc/default";
      const ScenarioResult result = runScenario(scenario);
      for (const RunResult& run : result.runs) {
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(run.status, 0);
#ifndef __SANITIZE_ADDRESS__
        const long fileKilobytes = static_cast<long>(fileSize / 1024);
        EXPECT_LE(run.peakMemoryKilobytes, 4 * fileKilobytes + 16 * 1024) << "file of " << fileKilobytes << " KiB";
#endif
        peaks[half] = std::max(peaks[half], run.peakMemoryKilobytes);
      }
      // The second run reads what the first wrote and writes the same text again.
      EXPECT_EQ(result.runs[0].inspection, result.runs[1].inspection);
      EXPECT_EQ(result.runs[0].standardOutput, result.runs[1].standardOutput);
      EXPECT_EQ(result.inspection, ".ovrin.lock\novrin\n");
    }
    std::cout << memoryShape(index, 0).description << ": " << peaks[0] << " KiB for " << shapeSize / 2 / megabyte
              << " MiB, " << peaks[1] << " KiB for " << shapeSize / megabyte << " MiB\n";
#ifndef __SANITIZE_ADDRESS__
    if (memoryShape(index, 0).streams) {
      EXPECT_LE(peaks[1] - peaks[0], 1024) << "a streamed file took more memory when twice as large";
    }
#endif
  }
}

}  // namespace
