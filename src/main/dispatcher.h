// Routes a command call of the page: recognises the name, decodes the arguments, runs the body
// on the serial worker or as a task, and answers the call exactly once.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "surface/command.h"

namespace kovra::shell {

// The answer of a call: the reply as JSON text, or the error text shown to the user.
using Reply = Result<std::string>;
using ReplyFn = std::function<void(const Reply&)>;

struct CommandCall {
  std::string name;
  // The argument value as JSON text; none when the page sent no argument object.
  std::optional<std::string> args_text;
  // The call carried raw bytes instead of a JSON value.
  bool bytes_payload = false;
  surface::CommandContext context;
  ReplyFn reply;
};

// Parses the argument text of a call. Objects that name a member twice are marked so that a
// record decoded from them is refused. None when the text is not JSON.
std::optional<Json> parse_call_arguments(std::string_view text);

// Decodes the declared arguments from the argument value (nullptr when there is none).
Result<Json> decode_arguments(const surface::CommandSpec& spec, const Json* args,
                              bool bytes_payload = false);

// Checks a table once: names unique and not empty.
void check_table(std::span<const surface::CommandSpec> table);

class Dispatcher {
 public:
  explicit Dispatcher(std::span<const surface::CommandSpec> table);

  // Answers false (and leaves the call unanswered) when no command has the name; otherwise
  // starts the command and answers true at once.
  bool dispatch(CommandCall call) const;

  // Like dispatch, but answers an unknown name with "Command {} not found".
  void dispatch_or_reject(CommandCall call) const;

  // Runs a call on the calling thread to its end (decoding, body, reply).
  static Reply run(const surface::CommandSpec& spec, const CommandCall& call);

 private:
  std::span<const surface::CommandSpec> table_;
};

}  // namespace kovra::shell
