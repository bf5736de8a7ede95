// The one-click check on a machine where everything is slow: every outside service answers
// after 2 seconds and all four tools hang on "--version". The run should cost about the probe
// limit (8 seconds), not the sum of its parts, and leave none of the hanging tools behind.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "doctor/check_run.h"
#include "support/doctor_machine.h"
#include "support/fake_outside.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a process of that id still runs (a zombie waiting to be reaped counts as gone).
bool still_running(int pid) {
  if (::kill(pid, 0) != 0) return false;
  try {
    const std::string stat = kovra::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.find(") Z ") == std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

void BM_RunChecksWhenEverythingIsSlow(benchmark::State& state) {
  kovra::testing::DoctorMachine machine;
  kovra::testing::FakeOutsideServices outside;
  outside.set_delay(2s);
  const fs::path pids = machine.home() / "pids";
  fs::create_directories(pids);
  // Each tool notes its process id, then hangs.
  const std::string body = "echo $$ > '" + pids.string() + "'/\"${0##*/}\"; exec /bin/sleep 60";
  for (const char* tool : {"codex", "claude", "git", "node"}) {
    kovra::testing::write_script(machine.bin() / tool, body);
  }
  machine.codex_config("model_provider = \"kovra\"\n");
  machine.codex_auth(R"({"OPENAI_API_KEY":"sk-bench"})");

  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = kovra::doctor::run_all_checks(std::nullopt);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    rows = result->size();
    benchmark::DoNotOptimize(result);
  }

  int started = 0, left = 0;
  for (const auto& entry : fs::directory_iterator(pids)) {
    ++started;
    if (still_running(std::stoi(kovra::testing::read_file(entry.path())))) ++left;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["tools_started"] = started;
  state.counters["tools_left_running"] = left;
  if (left != 0) state.SkipWithError("a hanging tool was left running");
}

BENCHMARK(BM_RunChecksWhenEverythingIsSlow)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
