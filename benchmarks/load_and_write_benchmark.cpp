// The cost of a run against the size of the file: loading and writing must grow
// linearly with the number of lines. Run: build/release/benchmarks/quorvel-benchmarks

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config-document/config_update.h"
#include "config-document/load_config_document.h"
#include "config-document/written_form.h"

using config_document::ConfigDocument;
using config_document::ConfigSection;
using config_document::ConfigTextSink;
using config_document::loadConfigDocument;
using config_document::updateConfigFile;
using config_document::updateConfigText;
using config_document::writeConfigText;

namespace {

// A file of about propertyCount properties in sections of 100, with comments, quoted
// and continued values among them.
std::string sampleFile(std::int64_t propertyCount) {
  std::string text;
  for (std::int64_t index = 0; index < propertyCount; ++index) {
    if (index % 100 == 0) text += "# block " + std::to_string(index) + "\n[section." + std::to_string(index) + "]\n";
    switch (index % 10) {
      case 0: text += "banner" + std::to_string(index) + " = \"\"\"first line\n  second line\n\"\"\"\n"; break;
      case 1: text += "list" + std::to_string(index) + " = alpha, \\\n    beta\n"; break;
      default: text += "key" + std::to_string(index) + " = value number " + std::to_string(index) + " ; note\n";
    }
  }
  return text;
}

class SampleFile {
 public:
  explicit SampleFile(std::int64_t propertyCount) {
    const std::string text = sampleFile(propertyCount);
    bytes_ = static_cast<std::int64_t>(text.size());
    std::ofstream(path_, std::ios::binary) << text;
  }
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;
  ~SampleFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::int64_t bytes() const { return bytes_; }

 private:
  std::string path_ = "/tmp/quorvel-benchmark-" + std::to_string(::getpid()) + ".ini";
  std::int64_t bytes_ = 0;
};

void loadConfigDocumentBenchmark(benchmark::State& state) {
  const SampleFile file(state.range(0));
  for (auto _ : state) {
    auto loaded = loadConfigDocument(file.path());
    if (!loaded.ok()) state.SkipWithError(loaded.error().message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(loadConfigDocumentBenchmark)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A sink that only counts what it is given.
class CountingSink : public ConfigTextSink {
 public:
  void write(std::string_view text) override { size_ += text.size(); }

 private:
  std::size_t size_ = 0;
};

// The written form of a whole document, given out in chunks.
void writtenFormBenchmark(benchmark::State& state) {
  const SampleFile file(state.range(0));
  auto loaded = loadConfigDocument(file.path());
  for (auto _ : state) {
    CountingSink sink;
    benchmark::DoNotOptimize(writeConfigText(*loaded.value(), sink));
  }
  state.SetBytesProcessed(state.iterations() * file.bytes());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(writtenFormBenchmark)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

// One long quoted value spread over many lines.
void longQuotedValueBenchmark(benchmark::State& state) {
  std::string value;
  for (std::int64_t line = 0; line < state.range(0); ++line) value += "a line of a long quoted value\n";
  const std::string path = "/tmp/quorvel-benchmark-quoted-" + std::to_string(::getpid()) + ".ini";
  std::ofstream(path, std::ios::binary) << "k = \"\"\"" << value << "\"\"\"\n";
  for (auto _ : state) benchmark::DoNotOptimize(loadConfigDocument(path));
  ::unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(longQuotedValueBenchmark)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The pass that writes the updated file while it reads it.
void updatePassBenchmark(benchmark::State& state) {
  const SampleFile file(state.range(0));
  for (auto _ : state) {
    CountingSink sink;
    auto updated = updateConfigFile(file.path(), {"bench", "key", "1"}, sink);
    if (!updated.ok()) state.SkipWithError(updated.error().message().c_str());
    benchmark::DoNotOptimize(updated);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(updatePassBenchmark)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

// A section named with many dotted levels ("a.a.a..."), whose parents are looked up: the
// cost must grow with the length of the name alone, in the document and in the pass.
std::string dottedName(std::int64_t levels) {
  std::string name = "a";
  for (std::int64_t level = 1; level < levels; ++level) name += ".a";
  return name;
}

void dottedSectionLookupBenchmark(benchmark::State& state) {
  const std::string name = dottedName(state.range(0));
  ConfigDocument document;
  document.section("a");
  ConfigSection& section = document.section(name);
  for (auto _ : state) benchmark::DoNotOptimize(section.findProperty("missing"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(dottedSectionLookupBenchmark)->RangeMultiplier(4)->Range(4, 65536)->Complexity(benchmark::oN);

void dottedSectionPassBenchmark(benchmark::State& state) {
  const std::string name = dottedName(state.range(0));
  for (auto _ : state) {
    CountingSink sink;
    benchmark::DoNotOptimize(updateConfigText("[a]\nk = 1\n[b]\nj = 2\n", {name, "missing", "1"}, sink));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(dottedSectionPassBenchmark)->RangeMultiplier(4)->Range(4, 65536)->Complexity(benchmark::oN);

}  // namespace
