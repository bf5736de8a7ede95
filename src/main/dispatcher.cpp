/*
 * Routes the page's command calls through a checked table: dispatch finds a spec by name and
 * queues the call on the serial worker (window mode) or as a task, and run decodes the arguments,
 * calls the body and turns any outcome, thrown ones included, into one Reply.
 */
#include "main/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>

#include "base/runtime.h"
#include "base/text.h"

namespace kovra::shell {

using surface::CommandSpec;
using surface::RunMode;

void check_table(std::span<const CommandSpec> table) {
  std::set<std::string_view> names;
  for (const CommandSpec& spec : table) {
    // An entry fails on an empty name, a missing body, or a name already seen, which is when the
    // set's insert reports false.
    if (spec.name.empty() || !spec.body || !names.insert(spec.name).second) {
      std::fprintf(stderr, "command table: bad or repeated entry \"%.*s\"\n",
                   static_cast<int>(spec.name.size()), spec.name.data());
      std::abort();
    }
  }
}

Dispatcher::Dispatcher(std::span<const CommandSpec> table) : table_(table) { check_table(table); }

Reply Dispatcher::run(const CommandSpec& spec, const CommandCall& call) {
  // Nothing thrown while the arguments are read or the body runs crosses the command surface:
  // the call is answered with an error and the program goes on.
  try {
    std::optional<Json> args;
    if (call.args_text) {
      args = parse_call_arguments(*call.args_text);
      // Argument text that is not JSON becomes a JSON null rather than no value, so
      // decode_arguments can tell a malformed argument from one never sent.
      if (!args) args = Json(nullptr);
    }
    auto decoded = decode_arguments(spec, args ? &*args : nullptr, call.bytes_payload);
    if (!decoded) return fail(decoded.error());
    auto result = spec.body(*decoded, call.context);
    if (!result) return fail(result.error());
    return json_compact(*result);
  } catch (const std::exception& e) {
    return fail(fmt("内部错误：{}", e.what()));
  } catch (...) {
    return fail(std::string("内部错误"));
  }
}

bool Dispatcher::dispatch(CommandCall call) const {
  const CommandSpec* found = nullptr;
  for (const CommandSpec& spec : table_) {
    if (spec.name == call.name) {
      found = &spec;
      break;
    }
  }
  if (found == nullptr) return false;
  // The work keeps a pointer into table_, so the table must outlive every queued call.
  auto work = [found, call = std::move(call)] { call.reply(run(*found, call)); };
  if (found->mode == RunMode::window) {
    post_serial(std::move(work));
  } else {
    post_task(std::move(work));
  }
  return true;
}

void Dispatcher::dispatch_or_reject(CommandCall call) const {
  // The reply and the name are copied first because dispatch takes the call by value, and the move
  // leaves call moved-from.
  ReplyFn reply = call.reply;
  std::string name = call.name;
  if (!dispatch(std::move(call))) reply(fail(fmt("Command {} not found", name)));
}

}  // namespace kovra::shell
