// The two format-keeping editors on generated files from 1 KB to 1 MB: reading, printing back
// and one edit as a fix makes it (reading the file for editing, the edit, and the check of the
// text before it is written). The complexity report shows the cost growing linearly with the
// size of the file. Then the memory of a Codex import of a config.toml far past any real one
// (50 MB): how high the process's resident memory rises over where it stood, and how much of that
// stays after the import. bench/toml_scale compares the whole commands with Python's tomllib.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "config/codex_import.h"
#include "config/jsonc_document.h"
#include "config/toml_document.h"
#include "platform/memory.h"
#include "support/test_support.h"

namespace {

// glibc hands big freed blocks back to the system at once and faults them in again on the next
// run; on a virtual machine that page-fault cost swamps the work measured at 1 MB. Keeping
// freed memory in the process measures the editors, not the kernel.
[[maybe_unused]] const bool kKeepFreedMemory = [] {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  return true;
}();

using kovra::config::JsoncDocument;
using kovra::config::TomlDocument;
using kovra::config::TomlValue;

// A config.toml-like text of at least `size` bytes: commented sections with the usual kinds of
// values; the section in the middle is the one the edit touches.
std::string toml_text(std::size_t size, std::size_t& sections) {
  std::string text = "# generated\nmodel = \"gpt-5\"\nmodel_provider = \"kovra\"\n";
  sections = 0;
  while (text.size() < size) {
    const std::string n = std::to_string(sections++);
    text += "\n# server " + n + "\n[mcp_servers.s" + n + "]\ncommand = 'npx'\n" +
            "args = [\"-y\", \"@scope/server-" + n + "\"]\nstartup_timeout_sec = 30\n" +
            "env = { TOKEN = \"t" + n + "\", LEVEL = 3 }\n";
  }
  return text;
}

// A VS Code settings.json-like text of at least `size` bytes, with comments and a trailing
// comma.
std::string jsonc_text(std::size_t size) {
  std::string text = "// settings\n{\n";
  std::size_t i = 0;
  while (text.size() < size) {
    const std::string n = std::to_string(i++);
    text += "    // setting " + n + "\n    \"ext" + n + ".option\": [\"a\", {\"b\": " + n +
            ", \"c\": true}],\n";
  }
  return text + "    \"last\": false,\n}\n";
}

void BM_TomlParse(benchmark::State& state) {
  std::size_t sections;
  const std::string text = toml_text(static_cast<std::size_t>(state.range(0)), sections);
  for (auto _ : state) {
    auto doc = TomlDocument::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TomlPrint(benchmark::State& state) {
  std::size_t sections;
  const auto doc =
      TomlDocument::parse(toml_text(static_cast<std::size_t>(state.range(0)), sections));
  for (auto _ : state) {
    std::string printed = doc->text();
    benchmark::DoNotOptimize(printed);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(doc->text().size()));
}

void BM_TomlSet(benchmark::State& state) {
  std::size_t sections;
  const std::string text = toml_text(static_cast<std::size_t>(state.range(0)), sections);
  std::string middle = "s";
  middle += std::to_string(sections / 2);
  for (auto _ : state) {
    auto edited = kovra::config::parse_toml_text(text, "config.toml");
    auto r = edited->set({"mcp_servers", middle, "startup_timeout_sec"}, TomlValue::integer(60));
    if (r) r = edited->check();
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(edited);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
}

void BM_JsoncParse(benchmark::State& state) {
  const std::string text = jsonc_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = JsoncDocument::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsoncPrint(benchmark::State& state) {
  const auto doc = JsoncDocument::parse(jsonc_text(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    std::string printed = doc->text();
    benchmark::DoNotOptimize(printed);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(doc->text().size()));
}

void BM_JsoncSet(benchmark::State& state) {
  const std::string text = jsonc_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto edited =
        kovra::config::edit_vscode_settings(text, "claudeCode.disableLoginPrompt", "true");
    if (!edited) state.SkipWithError(edited.error().c_str());
    benchmark::DoNotOptimize(edited);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
}

// One import per run; the counters are in MB. glibc's usual thresholds come back for the run,
// so that the allocator behaves as in the program, not as the editors' runs above want it.
void BM_CodexImportMemory(benchmark::State& state) {
  namespace platform = kovra::platform;
  kovra::testing::TestHome home;
  std::size_t sections;
  const std::string text = toml_text(static_cast<std::size_t>(state.range(0)) << 20, sections);
  const kovra::config::Provider provider{"Relay", "https://r.example.com",
                                         "https://r.example.com/v1"};
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
  constexpr double kMb = 1024.0 * 1024.0;
  double peak = 0;
  double kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(home / ".kovra");
    kovra::testing::write_file(home / ".codex" / "config.toml", text);
    platform::give_back_free_memory();
    const auto before = platform::memory_use();
    if (!before || !platform::reset_peak_memory()) {
      state.SkipWithError("the system does not report the peak afresh");
      break;
    }
    state.ResumeTiming();
    auto done = kovra::config::import_codex("sk-1", "gpt-5", {}, provider);
    state.PauseTiming();
    if (!done) state.SkipWithError(done.error().c_str());
    const auto after = platform::memory_use();
    peak = std::max(peak, static_cast<double>(after->peak_resident - before->resident) / kMb);
    kept = std::max(
        kept, (static_cast<double>(after->resident) - static_cast<double>(before->resident)) / kMb);
    state.ResumeTiming();
  }
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  state.counters["file_MB"] = static_cast<double>(text.size()) / kMb;
  state.counters["peak_MB"] = peak;
  state.counters["kept_MB"] = kept;
}
BENCHMARK(BM_CodexImportMemory)->Arg(50)->Iterations(2)->Unit(benchmark::kSecond);

// Warm-up runs first (the first passes over fresh memory pay for page faults, not for work),
// then enough runs at 1 MB for a steady figure.
#define KOVRA_EDITOR_SIZES      \
  RangeMultiplier(4)            \
      ->Range(1 << 10, 1 << 20) \
      ->MinWarmUpTime(1.0)      \
      ->MinTime(2.0)            \
      ->Complexity(benchmark::oN)
BENCHMARK(BM_TomlParse)->KOVRA_EDITOR_SIZES;
BENCHMARK(BM_TomlPrint)->KOVRA_EDITOR_SIZES;
BENCHMARK(BM_TomlSet)->KOVRA_EDITOR_SIZES;
BENCHMARK(BM_JsoncParse)->KOVRA_EDITOR_SIZES;
BENCHMARK(BM_JsoncPrint)->KOVRA_EDITOR_SIZES;
BENCHMARK(BM_JsoncSet)->KOVRA_EDITOR_SIZES;

}  // namespace
