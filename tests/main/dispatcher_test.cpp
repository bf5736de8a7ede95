/*
 * Drives Dispatcher through a local command table whose bodies mostly echo their decoded
 * arguments, so each reply shows how the raw JSON was filled in, defaulted or refused. call builds
 * a fresh dispatcher for each call and waits on a promise that the reply callback sets. The cases
 * cover optional and trailing fields, records given as objects or positional arrays, names given
 * twice, unsigned range and type errors, unknown command names, failures and exceptions from
 * bodies, window commands running in turn, tasks returning at once, and check_table stopping on a
 * repeated name.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace kovra::shell {

using surface::ArgKind;
using surface::CommandContext;
using surface::CommandSpec;
using surface::Presence;
using surface::RecordSpec;
using surface::RunMode;
namespace {

using namespace std::chrono_literals;

// All three fields are required, so a nested provider holding only a name is refused with the
// first missing field named.
const RecordSpec kProvider{
    "Provider",
    {{"name", ArgKind::string}, {"claude_base", ArgKind::string}, {"codex_base", ArgKind::string}}};
// Both fields are optional: an object holding only path gets url null, and an array fills url then
// path in that order.
const RecordSpec kFixParams{
    "FixParams",
    {{"url", ArgKind::string, Presence::optional}, {"path", ArgKind::string, Presence::optional}}};
// In array form the elements fill the fields in this order; the cases show the optional models
// have to be present but the list and trailing provider may be left off the end, so ["sk-1", "c",
// null] is accepted while ["sk-1"] and six elements are refused.
const RecordSpec kImportRequest{
    "ImportRequest",
    {{"key", ArgKind::string},
     {"claude_model", ArgKind::string, Presence::optional},
     {"codex_model", ArgKind::string, Presence::optional},
     {"models", ArgKind::string_list, Presence::defaults_to_list},
     {"provider", ArgKind::record, Presence::optional_trailing, &kProvider}}};

// Returns the decoded arguments as they are, so a reply is the arguments after defaults are filled
// in and unknown keys dropped.
Result<Json> echo(const Json& args, const CommandContext&) { return args; }

// Shapes of some of the program's commands; each body answers what it was given.
const std::vector<CommandSpec>& table() {
  // Built once and shared by every dispatcher in these tests; the order is relied on, since the
  // bytes-payload test takes entry 1 as monitor_start.
  static const std::vector<CommandSpec> t = {
      {"status", {}, RunMode::window, echo},
      {"monitor_start",
       {{"interval", ArgKind::u64}, {"killCli", ArgKind::boolean}},
       RunMode::task,
       echo},
      {"list_history", {{"target", ArgKind::target}}, RunMode::window, echo},
      {"apply_fix",
       {{"id", ArgKind::string}, {"params", ArgKind::record, Presence::optional, &kFixParams}},
       RunMode::window,
       echo},
      {"run_checks", {{"key", ArgKind::string, Presence::optional}}, RunMode::task, echo},
      {"delete_provider", {{"claudeBase", ArgKind::string}}, RunMode::window, echo},
      {"import_config",
       {{"req", ArgKind::record, Presence::required, &kImportRequest}},
       RunMode::window,
       echo},
      {"fails",
       {},
       RunMode::task,
       [](const Json&, const CommandContext&) -> Result<Json> { return fail("出错了"); }},
      {"throws",
       {},
       RunMode::window,
       [](const Json&, const CommandContext&) -> Result<Json> {
         // A standard exception, so the test can check that its message reaches the error reply.
         throw std::runtime_error("boom");
       }},
      {"throws_other",
       {},
       RunMode::task,
       [](const Json&, const CommandContext&) -> Result<Json> { throw 42; }},
      {"slow",
       {},
       RunMode::window,
       [](const Json&, const CommandContext&) -> Result<Json> {
         // The sleep keeps slow busy while fast arrives, so the ordering test shows window
         // commands wait for each other instead of overlapping.
         std::this_thread::sleep_for(100ms);
         return Json("slow");
       }},
      {"fast",
       {},
       RunMode::window,
       [](const Json&, const CommandContext&) -> Result<Json> { return Json("fast"); }},
  };
  return t;
}

Reply call(const std::string& name, std::optional<std::string> args) {
  Dispatcher dispatcher(table());
  std::promise<Reply> answer;
  auto future = answer.get_future();
  // Fields in order: the command name, the raw argument text or none, the bytes-payload flag, a
  // member left empty, and the callback that fulfils the promise.
  CommandCall c{
      name, std::move(args), false, {}, [&answer](const Reply& r) { answer.set_value(r); }};
  // Unlike dispatch, this answers an unknown name through the callback ("Command … not found"), so
  // call always gets a reply to wait on.
  dispatcher.dispatch_or_reject(std::move(c));
  // The bounded wait reports a missing answer as a test failure instead of waiting without end in
  // the check itself.
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  return future.get();
}

struct Case {
  const char* command;
  std::optional<std::string> args;
  // The reply JSON when it succeeds, else the error text.
  bool ok;
  std::string expected;
};

void expect_replies(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Arguments are cut to 200 characters because the many-names cases run to tens of thousands.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.value_or("<none>").substr(0, 200));
    Reply reply = call(c.command, c.args);
    if (c.ok) {
      // A Reply converts to true on success, gives the JSON text through * and the message through
      // error().
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, c.expected);
    } else {
      ASSERT_FALSE(reply) << *reply;
      EXPECT_EQ(reply.error(), c.expected);
    }
  }
}

TEST(DispatcherTest, DecodesArgumentsByTheTableRules) {
  // Rules shown: unknown keys are dropped, a missing optional becomes null, and for a command
  // whose fields are all optional a null or a string counts as no arguments. Keys must match
  // exactly (claude_base is not claudeBase), u64 takes 0 through 2^64-1 but refuses negative,
  // fractional and string values, and a name given twice inside a record is refused.
  const std::vector<Case> cases = {
      {"status", std::nullopt, true, "{}"},
      {"status", "{}", true, "{}"},
      {"status", R"({"extra": 1})", true, "{}"},
      {"run_checks", std::nullopt, true, R"({"key":null})"},
      {"run_checks", "null", true, R"({"key":null})"},
      {"run_checks", R"("a string")", true, R"({"key":null})"},
      {"run_checks", R"({"key": null, "other": 2})", true, R"({"key":null})"},
      {"apply_fix", R"({"id": "codex_proxy"})", true, R"({"id":"codex_proxy","params":null})"},
      {"apply_fix", R"({"id": "codex_proxy", "params": null})", true,
       R"({"id":"codex_proxy","params":null})"},
      {"apply_fix", R"({"id": "x", "params": {"path": "/p"}})", true,
       R"({"id":"x","params":{"url":null,"path":"/p"}})"},
      {"apply_fix", R"({"id": "x", "params": ["u", "/p"]})", true,
       R"({"id":"x","params":{"url":"u","path":"/p"}})"},
      {"apply_fix", R"({"id": null})", false,
       "invalid args `id` for command `apply_fix`: invalid type: null, expected a string"},
      {"apply_fix", R"({"id": "x", "params": {"path": "/a", "path": "/b"}})", false,
       "invalid args `params` for command `apply_fix`: duplicate field `path`"},
      {"monitor_start", R"({"interval": 0, "killCli": false})", true,
       R"({"interval":0,"killCli":false})"},
      {"monitor_start", R"({"interval": 18446744073709551615, "killCli": true})", true,
       R"({"interval":18446744073709551615,"killCli":true})"},
      {"monitor_start", R"({"interval": 60})", false,
       "invalid args `killCli` for command `monitor_start`: command monitor_start missing "
       "required key killCli"},
      {"monitor_start", R"({"interval": -1, "killCli": true})", false,
       "invalid args `interval` for command `monitor_start`: invalid type: integer `-1`, expected "
       "u64"},
      {"monitor_start", R"({"interval": 1.5, "killCli": true})", false,
       "invalid args `interval` for command `monitor_start`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"monitor_start", R"({"interval": "60", "killCli": true})", false,
       "invalid args `interval` for command `monitor_start`: invalid type: string \"60\", "
       "expected u64"},
      {"monitor_start", R"({"interval": 60, "killCli": 1})", false,
       "invalid args `killCli` for command `monitor_start`: invalid type: integer `1`, expected a "
       "boolean"},
      {"list_history", R"({"target": "codex"})", true, R"({"target":"codex"})"},
      {"list_history", R"({"target": "Claude"})", false,
       "invalid args `target` for command `list_history`: unknown variant `Claude`, expected "
       "`claude` or `codex`"},
      {"list_history", R"({"target": 1})", false,
       "invalid args `target` for command `list_history`: invalid type: integer `1`, expected "
       "enum Target"},
      {"delete_provider", R"({"claude_base": "https://a"})", false,
       "invalid args `claudeBase` for command `delete_provider`: command delete_provider missing "
       "required key claudeBase"},
      {"import_config", R"({"req": {"key": "sk-1", "codex_model": "gpt"}})", true,
       R"({"req":{"key":"sk-1","claude_model":null,"codex_model":"gpt","models":[],"provider":null}})"},
      {"import_config", R"({"req": ["sk-1", null, "gpt", ["a"], ["n", "c", "x"]]})", true,
       R"({"req":{"key":"sk-1","claude_model":null,"codex_model":"gpt","models":["a"],)"
       R"("provider":{"name":"n","claude_base":"c","codex_base":"x"}}})"},
      {"import_config", R"({"req": ["sk-1", "c", null]})", true,
       R"({"req":{"key":"sk-1","claude_model":"c","codex_model":null,"models":[],"provider":null}})"},
      {"import_config", R"({"req": ["sk-1", "c", null, ["a"]]})", true,
       R"({"req":{"key":"sk-1","claude_model":"c","codex_model":null,"models":["a"],"provider":null}})"},
      {"import_config", R"({"req": ["sk-1", "c", null, [], null, 1]})", false,
       "invalid args `req` for command `import_config`: invalid length 6, expected fewer elements "
       "in array"},
      {"import_config", R"({"req": ["sk-1"]})", false,
       "invalid args `req` for command `import_config`: invalid length 1, expected struct "
       "ImportRequest with 5 elements"},
      {"import_config", R"({"req": {"codex_model": "gpt"}})", false,
       "invalid args `req` for command `import_config`: missing field `key`"},
      {"import_config", R"({"req": {"key": "a", "key": "b"}})", false,
       "invalid args `req` for command `import_config`: duplicate field `key`"},
      // A name given twice deep inside, and where a text was expected.
      {"import_config",
       R"({"req": {"key": "a", "provider": {"name": "n", "name": "m", "claude_base": "c"}}})",
       false, "invalid args `req` for command `import_config`: duplicate field `name`"},
      {"import_config", R"({"req": {"key": "a", "models": [{"x": 1, "x": 2}]}})", false,
       "invalid args `req` for command `import_config`: invalid type: map, expected a string"},
      // Names the page may send are plain names, whatever they look like.
      {"import_config", R"({"req": {"\u001duplicate-member": 1, "key": "k"}})", true,
       R"({"req":{"key":"k","claude_model":null,"codex_model":null,"models":[],"provider":null}})"},
      {"import_config", R"({"req": {"\u0001duplicate-member": "key", "key": "k"}})", true,
       R"({"req":{"key":"k","claude_model":null,"codex_model":null,"models":[],"provider":null}})"},
      {"import_config", R"({"req": {"key": "a", "models": [1]}})", false,
       "invalid args `req` for command `import_config`: invalid type: integer `1`, expected a "
       "string"},
      {"import_config", R"({"req": {"key": "a", "provider": {"name": "n"}}})", false,
       "invalid args `req` for command `import_config`: missing field `claude_base`"},
  };
  expect_replies(cases);
}

// The rules for a name given twice hold in an argument object of many members, with thousands
// of other names between the two: the arguments keep the value given last, a record refuses it.
TEST(DispatcherTest, ANameGivenTwiceAmongManyFollowsTheSameRules) {
  // Builds 5000 filler members such as "x0": 1, each ending in ", " so the next member can follow
  // directly.
  auto others = [](const std::string& prefix) {
    std::string members;
    for (int i = 0; i < 5000; ++i) members += '"' + prefix + std::to_string(i) + "\": 1, ";
    return members;
  };
  // The first case shows that top-level arguments keep the last value given ("b"), while the other
  // two show that records refuse the repeat however far apart the two copies are.
  const std::vector<Case> cases = {
      {"apply_fix", R"({"id": "a", )" + others("x") + R"("id": "b"})", true,
       R"({"id":"b","params":null})"},
      {"apply_fix", R"({"id": "x", "params": {"path": "/a", )" + others("x") + R"("path": "/b"}})",
       false, "invalid args `params` for command `apply_fix`: duplicate field `path`"},
      {"import_config",
       R"({"req": {"key": "a", )" + others("x") + R"("models": [], )" + others("y") +
           R"("key": "b"}})",
       false, "invalid args `req` for command `import_config`: duplicate field `key`"},
  };
  expect_replies(cases);
}

TEST(DispatcherTest, UnknownNamesAreNotFoundExactlyAsSent) {
  // A name differing in case, with a trailing space, a prefix only or empty all miss; matching is
  // exact.
  for (std::string name : {"Status", "status ", "stat", ""}) {
    Dispatcher dispatcher(table());
    // dispatch must refuse an unknown name by returning false and must not call the callback; FAIL
    // inside the lambda would mark the test failed.
    CommandCall c{name, "{}", false, {}, [](const Reply&) { FAIL() << "answered"; }};
    EXPECT_FALSE(dispatcher.dispatch(std::move(c)));
    Reply reply = call(name, "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Command " + name + " not found");
  }
}

TEST(DispatcherTest, BodyErrorsAndStrayExceptionsBecomeErrorReplies) {
  // The text of a body's fail result passes through unchanged.
  EXPECT_EQ(call("fails", std::nullopt).error(), "出错了");
  Reply thrown = call("throws", std::nullopt);
  ASSERT_FALSE(thrown);
  // Only containment is checked, so the dispatcher may add text around the exception's message.
  EXPECT_NE(thrown.error().find("boom"), std::string::npos);
}

TEST(DispatcherTest, AnythingThrownIsAnErrorReplyAndTheNextCallsRun) {
  Reply other = call("throws_other", std::nullopt);
  ASSERT_FALSE(other);
  // A thrown value that is not a standard exception gives this fixed text instead of a message.
  EXPECT_EQ(other.error(), "内部错误");
  // An answer that cannot be delivered (the page is gone) ends neither the worker nor the pool.
  Dispatcher dispatcher(table());
  for (const char* name : {"fast", "fails"}) {
    // Both callbacks throw when they are given a reply; dispatch must still accept the calls, and
    // the calls after them must still be answered.
    ASSERT_TRUE(dispatcher.dispatch(
        {name, std::nullopt, false, {}, [](const Reply&) { throw std::runtime_error("gone"); }}));
  }
  EXPECT_EQ(call("fast", std::nullopt).value(), "\"fast\"");
  EXPECT_EQ(call("fails", std::nullopt).error(), "出错了");
}

TEST(DispatcherTest, BytesPayloadIsRefused) {
  // Entry 1 of the table is monitor_start; reordering the table breaks this test.
  const CommandSpec& spec = table()[1];
  // No argument value with the bytes flag set: the error names interval, the command's first
  // field.
  auto result = decode_arguments(spec, nullptr, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "invalid args `interval` for command `monitor_start`: command monitor_start expected a "
            "value for key interval but the IPC call used a bytes payload");
}

TEST(DispatcherTest, WindowCommandsRunOneAtATimeInArrivalOrder) {
  Dispatcher dispatcher(table());
  std::mutex m;
  std::vector<std::string> order;
  std::promise<void> done;
  int answered = 0;
  // Replies can arrive on another thread, so the mutex guards order and the count; the promise is
  // set exactly once, at the second reply.
  auto record = [&](const Reply& r) {
    std::lock_guard lock(m);
    order.push_back(*r);
    if (++answered == 2) done.set_value();
  };
  ASSERT_TRUE(dispatcher.dispatch({"slow", std::nullopt, false, {}, record}));
  ASSERT_TRUE(dispatcher.dispatch({"fast", std::nullopt, false, {}, record}));
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  // slow comes first despite its 100 ms sleep, which shows window commands run one at a time in
  // the order they arrived.
  EXPECT_EQ(order, (std::vector<std::string>{"\"slow\"", "\"fast\""}));
}

TEST(DispatcherTest, TasksReturnAtOnceAndAnswerFromTheirTask) {
  Dispatcher dispatcher(table());
  std::promise<Reply> answer;
  const auto start = std::chrono::steady_clock::now();
  // interval is -1 and killCli is missing; the expected error names interval, so decoding reports
  // the first bad field in declaration order.
  ASSERT_TRUE(
      dispatcher.dispatch({"monitor_start", R"({"interval": -1})", false, {}, [&](const Reply& r) {
                             answer.set_value(r);
                           }}));
  // dispatch must hand the task off and return quickly; the answer comes later through the
  // callback.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // No timeout here: get blocks until the task's callback fulfils the promise.
  auto reply = answer.get_future().get();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("invalid args `interval`"));
}

TEST(DispatcherDeathTest, RepeatedNamesStopTheProgram) {
  std::vector<CommandSpec> twice = {{"status", {}, RunMode::window, echo},
                                    {"status", {}, RunMode::window, echo}};
  // check_table must stop the process with "repeated" in its output; EXPECT_DEATH runs it in a
  // child process so the test binary survives.
  EXPECT_DEATH(check_table(twice), "repeated");
}

}  // namespace
}  // namespace kovra::shell
