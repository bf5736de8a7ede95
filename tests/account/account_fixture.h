// What the account tests share: a temporary home, the fake service the program talks to, and
// calls through the program's real command table.
#pragma once

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/command_call.h"
#include "support/fake_service.h"
#include "support/test_support.h"

namespace kovra::testing {

class AccountTest : public ::testing::Test {
 protected:
  AccountTest() : address_(service_.origin()) {
    set_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4");
  }

  void set_machine_id(std::string_view id) { write_file(home_ / ".platform" / "machine-id", id); }
  std::filesystem::path account_file() const { return home_ / ".kovra" / "account.dat"; }

  // Calls a command the way the page does and waits for its answer.
  shell::Reply call(const std::string& name, std::optional<std::string> args = "{}") {
    return call_command(name, std::move(args));
  }
  Json call_ok(const std::string& name, std::optional<std::string> args = "{}") {
    auto reply = call(name, std::move(args));
    EXPECT_TRUE(reply) << name << ": " << reply.error();
    return reply ? Json::parse(*reply) : Json(nullptr);
  }
  std::string call_error(const std::string& name, std::optional<std::string> args = "{}") {
    auto reply = call(name, std::move(args));
    EXPECT_FALSE(reply) << name << " answered " << *reply;
    return reply ? std::string() : reply.error();
  }

  // Signs in with a password through account_auth.
  Json password_login(const std::string& email, const std::string& password) {
    return call_ok(
        "account_auth",
        Json{{"req", {{"mode", "password"}, {"email", email}, {"password", password}}}}.dump());
  }

  TestHome home_;
  FakeMakerService service_;
  ScopedServiceAddress address_;
};

}  // namespace kovra::testing
