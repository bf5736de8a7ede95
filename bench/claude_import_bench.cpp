// The Claude Code import on realistic files from 4 KB to 4 MB: a `.claude.json` with many
// projects (each with its history and settings, as the tool keeps them) and a `settings.json`
// with hooks and permissions. The import reads both, adds its keys at the end of the objects and
// writes them back; the cost should grow linearly with the size of the files. The JSON reader's
// nesting check and the moving growth of objects are part of what is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "config/claude_import.h"
#include "support/test_support.h"

namespace {

using kovra::Json;

// A `.claude.json` of at least `size` bytes.
std::string state_text(std::size_t size) {
  Json state = Json::object();
  state["numStartups"] = 412;
  state["userID"] = std::string(64, 'a');
  Json projects = Json::object();
  std::size_t bytes = 0;
  for (std::size_t i = 0; bytes < size; ++i) {
    Json project = Json::object();
    project["allowedTools"] = Json::array({"Bash(git status)", "Read", "Edit"});
    Json history = Json::array();
    for (int h = 0; h < 8; ++h) {
      history.push_back({{"display", "fix the failing test in module " + std::to_string(h)},
                         {"pastedContents", Json::object()}});
    }
    project["history"] = std::move(history);
    project["mcpServers"] = {{"files", {{"command", "npx"}, {"args", {"-y", "@x/files"}}}}};
    project["hasTrustDialogAccepted"] = true;
    const std::string name = "/home/user/src/project-" + std::to_string(i);
    bytes += kovra::json_compact(project).size() + name.size();
    projects[name] = std::move(project);
  }
  state["projects"] = std::move(projects);
  return kovra::json_pretty(state);
}

std::string settings_text() {
  return R"json({
  "permissions": {"allow": ["Bash(npm run test:*)", "Read(~/.zshrc)"], "deny": []},
  "hooks": {"PostToolUse": [{"matcher": "Edit", "hooks": [{"type": "command", "command": "fmt"}]}]},
  "env": {"HTTP_PROXY": "http://127.0.0.1:7890"},
  "model": "opus"
}
)json";
}

void BM_ClaudeImport(benchmark::State& state) {
  kovra::testing::TestHome home;
  const std::string claude_state = state_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    kovra::testing::write_file(home / ".claude.json", claude_state);
    kovra::testing::write_file(home / ".claude/settings.json", settings_text());
    state.ResumeTiming();
    auto outcome = kovra::config::import_claude("sk-bench", "claude-sonnet-4-5", {"a", "b"},
                                                "https://relay.example.com");
    if (!outcome) state.SkipWithError(outcome.error().c_str());
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(claude_state.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * claude_state.size()));
}

void BM_JsonReadAndPrint(benchmark::State& state) {
  const std::string text = state_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = kovra::parse_json(text);
    if (!value) state.SkipWithError("not read");
    (*value)["hasCompletedOnboarding"] = true;
    std::string printed = kovra::json_pretty(*value);
    benchmark::DoNotOptimize(printed);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ClaudeImport)->RangeMultiplier(4)->Range(1 << 12, 1 << 22)->Complexity(benchmark::oN);
BENCHMARK(BM_JsonReadAndPrint)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Complexity(benchmark::oN);

}  // namespace
