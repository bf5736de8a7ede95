// One running instance per application identifier in the user's logon session. (The GTK window
// on Linux gets the same from GtkApplication on the session bus.)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kovra::platform {

// What a later start hands over to the running instance.
struct SecondStart {
  std::vector<std::string> args;
  std::string working_dir;
};

enum class InstanceRole {
  first,        // this process holds the claim for the rest of its life
  handed_over,  // another instance runs and has been given this start's arguments
};

// The names the claim of `identifier` goes by: the mutex whose existence says an instance runs
// (the installer asks for it) and the pipe a later start hands over through. Both carry the
// user's SID, so that no other user's program can take them first; the mutex is in the logon
// session's namespace, the pipe (whose names are machine-wide) carries the session's number.
struct SingleInstanceNames {
  std::string mutex;
  std::string pipe;
};
Result<SingleInstanceNames> single_instance_names(std::string_view identifier);

// Claims `identifier` for this user in this logon session. The first process keeps the claim and
// from then on calls `on_second_start`, on a thread of its own, for every later start. A later
// process allows the first to take the foreground, hands its arguments and working folder over and
// answers handed_over.
Result<InstanceRole> claim_single_instance(std::string_view identifier,
                                           std::function<void(SecondStart)> on_second_start);

}  // namespace kovra::platform
