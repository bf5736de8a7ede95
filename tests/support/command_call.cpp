/*
 * Runs one command through a dispatcher that is built once from the program's command table. It
 * then blocks on a promise that the reply callback fills, and gives up after 60 seconds.
 */
#include "support/command_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "main/command_table.h"

namespace kovra::testing {

shell::Reply call_command(const std::string& name, std::optional<std::string> args) {
  static const shell::Dispatcher dispatcher(shell::command_table());
  // The promise is shared with the callback, so the callback can still set it after a call that
  // timed out has returned.
  auto answer = std::make_shared<std::promise<shell::Reply>>();
  auto future = answer->get_future();
  dispatcher.dispatch_or_reject({name, std::move(args), false, {}, [answer](const shell::Reply& r) {
                                   answer->set_value(r);
                                 }});
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer";
    return fail("no answer");
  }
  return future.get();
}

}  // namespace kovra::testing
