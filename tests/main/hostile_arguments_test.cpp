// Every command of the program's table, called through the dispatcher with wrong argument types,
// missing arguments and hostile strings: each call answers (an error text or a reply), nothing
// crashes, no file of the temporary home changes unless the command is meant to change it, and
// nothing is written outside it. The table itself is walked, so commands added later are covered
// without touching this file (a command that writes files adds them to kMayChange).
//
// Nothing leaves the machine: every outside address points at a closed port on 127.0.0.1, the
// search path holds no tools, programs and console windows are recorded instead of started,
// and the monitor's process list is empty.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "account/saved_account.h"
#include "base/json.h"
#include "base/text.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "monitor/monitor.h"
#include "monitor/monitor_loop.h"
#include "monitor/monitor_seam.h"
#include "monitor/monitor_state.h"
#include "net/endpoints.h"
#include "support/doctor_machine.h"
#include "support/fake_outside.h"
#include "support/monitor_fakes.h"
#include "support/scoped_endpoints.h"
#include "support/spawn_record.h"
#include "support/test_support.h"

namespace kovra::shell {

using surface::ArgKind;
using surface::ArgSpec;
using surface::CommandSpec;
using surface::RecordSpec;
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A name no real file has: hostile paths lead to it, and it must not turn up anywhere.
constexpr std::string_view kEscapeMarker = "kovra-escape-7f3a9c";

// Files of the temporary home (relative, '/'-separated) that a command is meant to change.
const std::set<std::string> kToolFilesAndBackups = {
    ".codex/config.toml",
    ".codex/auth.json",
    ".codex/kovra-models.json",
    ".claude/settings.json",
    ".claude.json",
    ".kovra/history.json",
    ".kovra/backup/",
    ".kovra/backup/codex/",
    ".kovra/backup/codex/manifest.json",
    ".kovra/backup/codex/0-config.toml",
    ".kovra/backup/codex/1-auth.json",
    ".kovra/backup/claude/",
    ".kovra/backup/claude/manifest.json",
    ".kovra/backup/claude/0-settings.json",
    ".kovra/backup/claude/1-.claude.json",
};
const std::map<std::string_view, std::set<std::string>> kMayChange = {
    {"account_logout", {".kovra/account.dat"}},     {"monitor_stop", {".kovra/ip-monitor.log"}},
    {"delete_provider", {".kovra/providers.json"}}, {"import_config", kToolFilesAndBackups},
    {"restore_config", kToolFilesAndBackups},
};

// Texts that must not change what a command does beyond being a bad value.
std::vector<std::string> hostile_strings() {
  const std::string marker(kEscapeMarker);
  return {
      "",
      " ",
      "../../../" + marker,
      "..\\..\\..\\" + marker,
      "/tmp/../" + marker,
      "~/" + marker,
      "\"quoted\" 'single' `back`",
      "line\nbreak\r\nand\rreturn",
      std::string("tab\there\0nul", 12),
      "$(touch /tmp/" + marker + ")",
      "; rm -rf ~ #",
      "%2e%2e%2f" + marker,
      "file:///etc/passwd",
      "http://169.254.169.254/latest/meta-data/",
      "javascript:alert(1)",
      "中文\u202Eevil\u200B\uFEFF",
      "\U0001F600",
      std::string(100000, 'x'),
      std::string(5000, '.') + "/",
  };
}

// JSON texts of a wrong type for an argument of `kind`.
std::vector<std::string> wrong_values(ArgKind kind) {
  std::vector<std::string> all = {"null",  "true",       "-1",    "1.5",   "18446744073709551616",
                                  "\"x\"", "[\"x\", 1]", "[]",    "{}",    "{\"a\": {\"b\": []}}",
                                  "0",     "\"codex \"", "1e400", "[null]"};
  std::vector<std::string> out;
  for (const std::string& value : all) {
    const Json parsed = Json::parse(value, nullptr, false);
    bool fits = false;
    switch (kind) {
      case ArgKind::string:
        fits = parsed.is_string();
        break;
      case ArgKind::u64:
        fits = parsed.is_number_unsigned() ||
               (parsed.is_number_integer() && parsed.get<std::int64_t>() >= 0);
        break;
      case ArgKind::boolean:
        fits = parsed.is_boolean();
        break;
      case ArgKind::target:
        fits = parsed == "claude" || parsed == "codex";
        break;
      case ArgKind::string_list:
        fits = parsed.is_array() && std::all_of(parsed.begin(), parsed.end(),
                                                [](const Json& v) { return v.is_string(); });
        break;
      case ArgKind::record:
        fits = false;
        break;
    }
    if (!fits) out.push_back(value);
  }
  return out;
}

Json sound_value(const ArgSpec& spec);

Json sound_record(const RecordSpec& record) {
  Json out = Json::object();
  for (const ArgSpec& field : record.fields) out[std::string(field.name)] = sound_value(field);
  return out;
}

// An acceptable value of the argument's type.
Json sound_value(const ArgSpec& spec) {
  switch (spec.kind) {
    case ArgKind::string:
      return "x";
    case ArgKind::u64:
      return 1;
    case ArgKind::boolean:
      return false;
    case ArgKind::target:
      return "codex";
    case ArgKind::string_list:
      return Json::array({"x"});
    case ArgKind::record:
      return sound_record(*spec.record);
  }
  return nullptr;
}

Json sound_arguments(const CommandSpec& spec) {
  Json args = Json::object();
  for (const ArgSpec& arg : spec.args) args[std::string(arg.name)] = sound_value(arg);
  return args;
}

struct Call {
  std::string what;  // for the failure message
  std::optional<std::string> args;
};

// Every place in the arguments where a string goes: a path of member names.
void string_places(const ArgSpec& spec, std::vector<std::string>& path,
                   std::vector<std::vector<std::string>>& out) {
  path.push_back(std::string(spec.name));
  if (spec.kind == ArgKind::string || spec.kind == ArgKind::target ||
      spec.kind == ArgKind::string_list) {
    out.push_back(path);
  } else if (spec.kind == ArgKind::record) {
    for (const ArgSpec& field : spec.record->fields) string_places(field, path, out);
  }
  path.pop_back();
}

Json& member_at(Json& args, const std::vector<std::string>& path) {
  Json* at = &args;
  for (const std::string& name : path) at = &(*at)[name];
  return *at;
}

std::vector<Call> calls_for(const CommandSpec& spec) {
  std::vector<Call> calls = {
      {"no argument object", std::nullopt},
      {"not JSON", "{\"a\": "},
      {"invalid UTF-8 in the text", "{\"\xff\xfe\": \"\xc3\x28\"}"},
      {"a lone surrogate", R"({"a": "\ud800"})"},
      {"null", "null"},
      {"an array", "[1, 2]"},
      {"a string", "\"text\""},
      {"an empty object", "{}"},
      {"deep nesting", std::string(10000, '[') + std::string(10000, ']')},
  };
  const Json sound = sound_arguments(spec);
  calls.push_back({"sound arguments", json_compact(sound)});
  for (const ArgSpec& arg : spec.args) {
    const std::string name(arg.name);
    Json missing = sound;
    missing.erase(name);
    calls.push_back({"without " + name, json_compact(missing)});
    std::string twice = json_compact(sound);
    twice.insert(1, "\"" + name + "\": null, ");
    calls.push_back({name + " twice", twice});
    for (const std::string& value : wrong_values(arg.kind)) {
      Json wrong = sound;
      wrong[name] = Json::parse(value, nullptr, false);
      if (wrong[name].is_discarded()) continue;
      calls.push_back({name + " = " + value, json_compact(wrong)});
    }
    if (arg.kind == ArgKind::record) {
      for (const ArgSpec& field : arg.record->fields) {
        Json without = sound;
        without[name].erase(std::string(field.name));
        calls.push_back({name + " without " + std::string(field.name), json_compact(without)});
        for (const std::string& value : wrong_values(field.kind)) {
          Json wrong = sound;
          wrong[name][std::string(field.name)] = Json::parse(value, nullptr, false);
          calls.push_back(
              {name + "." + std::string(field.name) + " = " + value, json_compact(wrong)});
        }
      }
      // Member names that look like marks of the decoder's own, with values of every kind.
      for (const char* mark : {"\x1duplicate-member", "\x01duplicate-member", "duplicate-member"}) {
        for (const Json& value : {Json(1), Json(nullptr), Json::array({1}), Json("key")}) {
          Json marked = sound;
          marked[name][mark] = value;
          calls.push_back({name + " with a member like a mark", json_compact(marked)});
        }
      }
      // A record may come as an array in field order.
      Json as_array = sound;
      Json items = Json::array();
      for (const ArgSpec& field : arg.record->fields) {
        items.push_back(sound[name][std::string(field.name)]);
      }
      as_array[name] = items;
      calls.push_back({name + " as an array", json_compact(as_array)});
    }
  }
  std::vector<std::vector<std::string>> places;
  std::vector<std::string> path;
  for (const ArgSpec& arg : spec.args) string_places(arg, path, places);
  for (const auto& place : places) {
    for (const std::string& text : hostile_strings()) {
      Json hostile = sound;
      Json& slot = member_at(hostile, place);
      slot = slot.is_array() ? Json::array({text, text}) : Json(text);
      calls.push_back({place.back() + " = hostile " + std::to_string(text.size()) + " bytes",
                       json_compact(hostile)});
    }
  }
  return calls;
}

// Whatever is named by the marker in and around `folder`, a few levels up.
std::vector<fs::path> escaped_files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::vector<fs::path> places = {folder, fs::current_path(), fs::temp_directory_path()};
  for (fs::path up = folder; up.has_parent_path() && up != up.root_path() && places.size() < 8;) {
    up = up.parent_path();
    places.push_back(up);
  }
  for (const fs::path& place : places) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(place, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->path().filename().string().find(kEscapeMarker) != std::string::npos) {
        found.push_back(it->path());
      }
    }
  }
  return found;
}

class HostileArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The monitor sees no processes and closes none.
    monitor::MonitorSeam seam;
    seam.list_processes = [] { return std::vector<platform::ProcessInfo>(); };
    seam.terminate_process = [](const platform::ProcessInfo&) { return false; };
    monitor::set_seam_for_testing(seam);

    // Realistic files of both tools, so that a stray write has something to spoil.
    machine_.codex_config(
        "# Codex\nmodel = \"gpt-5\"\nmodel_provider = \"kovra\"\n\n[model_providers.kovra]\n"
        "name = \"Kovra\"\nbase_url = \"https://relay.example/v1\"\n\n[mcp_servers.docs]\n"
        "command = \"npx\"\nargs = [\"-y\", \"docs\"]\n");
    machine_.codex_auth(R"({"OPENAI_API_KEY": "sk-test"})");
    machine_.codex_env("HTTPS_PROXY=http://127.0.0.1:9\n");
    machine_.claude_settings(
        R"({"env": {"ANTHROPIC_BASE_URL": "https://relay.example"}, "permissions": {"allow": []}})");
    write_file(machine_.home() / ".claude.json", R"({"hasCompletedOnboarding": true})");
    write_file(machine_.home() / ".config" / "Code" / "User" / "settings.json",
               "{\n    // comment\n    \"editor.fontSize\": 14,\n}\n");
    write_file(machine_.home() / ".platform" / "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4");
  }

  void TearDown() override {
    monitor::monitor_stop();
    EXPECT_TRUE(testing::eventually([] {
      return monitor::monitor_loops_running() == 0 && monitor::monitor_in_flight().load() == 0;
    }));
    monitor::set_seam_for_testing({});
  }

  Reply call(const CommandSpec& spec, const Call& c) {
    static const Dispatcher dispatcher(command_table());
    auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    auto host = std::make_shared<testing::RecordingHost>();
    dispatcher.dispatch_or_reject(
        {std::string(spec.name), c.args, false, {host}, [answer](const Reply& r) {
           answer->set_value(r);
         }});
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << spec.name << " with " << c.what << " did not answer";
      return fail("no answer");
    }
    return future.get();
  }

  // Calls every command with every bad input; `before_each` sets the home up for a call.
  void run_all(const std::function<void()>& before_each) {
    std::size_t calls = 0;
    for (const CommandSpec& spec : command_table()) {
      for (const Call& c : calls_for(spec)) {
        // A monitor started by the call before ends first (its stop writes to its log).
        (void)monitor::monitor_stop();
        before_each();
        const auto before = testing::snapshot_tree(machine_.home());
        const Reply reply = call(spec, c);
        ++calls;
        const std::string context = std::string(spec.name) + " with " + c.what;
        if (reply) {
          EXPECT_TRUE(parse_json(*reply).has_value()) << context << ": " << *reply;
        } else {
          EXPECT_FALSE(trim_unicode(reply.error()).empty()) << context;
          EXPECT_TRUE(is_valid_utf8(reply.error())) << context;
        }
        const auto allowed = kMayChange.find(spec.name);
        const auto after = testing::snapshot_tree(machine_.home());
        for (const auto& changed : changed_paths(before, after)) {
          EXPECT_TRUE(allowed != kMayChange.end() && allowed->second.count(changed))
              << context << " changed " << changed;
        }
      }
      // Looked for once per command: the folders around the home are many and slow to list.
      EXPECT_EQ(escaped_files(machine_.home()), std::vector<fs::path>()) << spec.name;
    }
    EXPECT_GT(calls, command_table().size());
  }

  static std::set<std::string> changed_paths(
      const std::vector<std::pair<std::string, std::string>>& before,
      const std::vector<std::pair<std::string, std::string>>& after) {
    std::map<std::string, std::string> a(before.begin(), before.end());
    std::map<std::string, std::string> b(after.begin(), after.end());
    std::set<std::string> changed;
    for (const auto& [path, bytes] : a) {
      auto it = b.find(path);
      if (it == b.end() || it->second != bytes) changed.insert(path);
    }
    for (const auto& [path, bytes] : b) {
      if (!a.count(path)) changed.insert(path);
    }
    return changed;
  }

  testing::SpawnRecord spawns_;
  testing::DoctorMachine machine_;
  testing::ScopedEnv home_variable_{"HOME", machine_.home().string()};
  // Every outside address: a port of 127.0.0.1 that nothing listens on.
  testing::ScopedEndpoints nowhere_{[](net::Endpoints& e) {
    testing::point_everything_at(
        e, "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  }};
};

TEST_F(HostileArgumentsTest, EveryCommandSignedOutAnswersAndKeepsTheFiles) {
  run_all([] {});
}

TEST_F(HostileArgumentsTest, EveryCommandSignedInAnswersAndKeepsTheFiles) {
  const account::Saved saved{std::string(64, 'a'), "user@example.com", "sk-gpt", "sk-claude"};
  run_all([&saved] { ASSERT_TRUE(account::save_account(saved)); });
}

TEST_F(HostileArgumentsTest, ANameOfTheDecodersLikingIsAnOrdinaryNameAndTheNextCallRuns) {
  const CommandSpec* import = nullptr;
  const CommandSpec* status = nullptr;
  for (const CommandSpec& spec : command_table()) {
    if (spec.name == "import_config") import = &spec;
    if (spec.name == "status") status = &spec;
  }
  ASSERT_TRUE(import && status);
  const auto before = testing::snapshot_tree(machine_.home());
  for (const char* args : {R"({"req": {"\u001duplicate-member": 1, "key": "k"}})",
                           R"({"req": {"\u0001duplicate-member": {"a": 1}, "key": "k"}})"}) {
    const Reply reply = call(*import, {"crafted member", std::string(args)});
    ASSERT_FALSE(reply) << args;
    EXPECT_EQ(reply.error(), "请至少选择一个客户端") << args;
  }
  EXPECT_EQ(testing::snapshot_tree(machine_.home()), before);
  EXPECT_TRUE(call(*status, {"after it", std::string("{}")}).has_value());
}

}  // namespace
}  // namespace kovra::shell
