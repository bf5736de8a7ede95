// What a command is: its name, its arguments with their JSON names and types, where it runs,
// and its body. The bodies live with the modules that own them.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace kovra::surface {

enum class ArgKind {
  string,       // a JSON string
  u64,          // a whole number from 0 to 2^64 - 1
  boolean,      // true or false only
  target,       // "claude" or "codex"
  string_list,  // an array of strings
  record,       // an object by field names, or an array in declared field order
};

enum class Presence {
  required,
  optional,           // absent or null gives null
  optional_trailing,  // like optional; a record's array form may also leave it off its end
  defaults_to_list,   // absent gives the empty list
  defaults_to_text,   // absent gives the empty text (null is refused like any wrong type)
};

struct RecordSpec;

struct ArgSpec {
  std::string_view name;
  ArgKind kind;
  Presence presence = Presence::required;
  const RecordSpec* record = nullptr;
};

struct RecordSpec {
  std::string_view name;
  std::vector<ArgSpec> fields;
};

enum class RunMode {
  window,  // one at a time, in arrival order
  task,    // a task of its own; answers when it finishes
};

// What the back end may ask of the window.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Sends an event to every listener in the page.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Brings the window `main` to the front: out of the minimized state, with the focus.
  virtual void focus_main_window() = 0;
};

// The calling window, through which a command can reach the running application later.
struct CommandContext {
  std::shared_ptr<WindowHost> host;
};

// A body receives an object holding every declared argument by name (none as null, records
// as objects with every field) and answers the reply value.
using CommandBody = std::function<Result<Json>(const Json& args, const CommandContext& context)>;

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  RunMode mode;
  CommandBody body;
};

}  // namespace kovra::surface
