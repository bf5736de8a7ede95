// Reading one flat JSON object of 60,000 and 220,000 keys (about 1 MB and 4 MB): the page's kept
// choices, a `.claude.json` with one key per project, a command's argument object. The cost
// should grow with the size of the text, not with the square of the number of keys. Then the
// look-ups a caller makes afterwards, one per key.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "main/dispatcher.h"

namespace {

std::string key_name(std::int64_t i) { return "kovra-choice-" + std::to_string(i); }

// An object of `keys` members, each a short text.
std::string object_text(std::int64_t keys) {
  std::string text = "{";
  for (std::int64_t i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += '"' + key_name(i) + "\":\"value " + std::to_string(i) + '"';
  }
  text += '}';
  return text;
}

void report(benchmark::State& state, const std::string& text) {
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonReadObject(benchmark::State& state) {
  const std::string text = object_text(state.range(0));
  for (auto _ : state) {
    auto value = kovra::parse_json(text);
    if (!value || value->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not read");
    }
    benchmark::DoNotOptimize(value);
  }
  report(state, text);
}

void read_arguments(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = kovra::shell::parse_call_arguments(text);
    if (!value) state.SkipWithError("not read");
    benchmark::DoNotOptimize(value);
  }
  report(state, text);
}

void BM_CallArgumentsReadObject(benchmark::State& state) {
  read_arguments(state, "{\"req\":" + object_text(state.range(0)) + "}");
}

// The same number of records, each an object, in a list.
void BM_CallArgumentsReadList(benchmark::State& state) {
  std::string text = "{\"models\":[";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    if (i > 0) text += ',';
    text += "{\"id\":\"" + key_name(i) + "\"}";
  }
  read_arguments(state, text + "]}");
}

void BM_JsonLookUpEveryKey(benchmark::State& state) {
  const std::string text = object_text(state.range(0));
  const kovra::Json value = kovra::parse_json(text).value();
  std::vector<std::string> keys;
  for (std::int64_t i = 0; i < state.range(0); ++i) keys.push_back(key_name(i));
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& key : keys) found += value.contains(key) ? 1 : 0;
    if (found != keys.size()) state.SkipWithError("not found");
  }
  report(state, text);
}

void object_sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(60'000)->Arg(220'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_JsonReadObject)->Apply(object_sizes);
BENCHMARK(BM_CallArgumentsReadObject)->Apply(object_sizes);
BENCHMARK(BM_CallArgumentsReadList)->Apply(object_sizes);
BENCHMARK(BM_JsonLookUpEveryKey)->Apply(object_sizes);

}  // namespace
