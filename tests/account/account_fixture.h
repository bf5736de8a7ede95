// What the account tests share: a temporary home, the fake service the program talks to, and
// calls through the program's real command table.
#pragma once

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/command_call.h"
#include "support/fake_service.h"
#include "support/test_support.h"

#ifdef _WIN32
#include "support/windows_helpers.h"
#endif

namespace kovra::testing {

class AccountTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kThisMachine = "3d1219c7c4c5404aaa1f6d2a48adfda4";

  AccountTest() : address_(service_.origin()) { set_machine_id(kThisMachine); }

  void set_machine_id(std::string_view id) { write_file(home_ / ".platform" / "machine-id", id); }

  // The saved sign-in as it is elsewhere. Linux: the same file on a machine of the identity
  // `other_machine`. Windows, where the system's data protection binds the record to the user
  // and keeps the key to itself: the same record protected for someone else, with a secret this
  // user does not hold.
  void take_sign_in_elsewhere(std::string_view other_machine) {
#ifdef _WIN32
    (void)other_machine;
    auto record = dpapi_unprotect(read_file(account_file()));
    ASSERT_TRUE(record);
    auto foreign = dpapi_protect(*record, "the secret of another user");
    ASSERT_TRUE(foreign);
    write_file(account_file(), *foreign);
#else
    set_machine_id(other_machine);
#endif
  }
  // Back on this machine with the file `bytes` as it was saved here.
  void bring_sign_in_home(const std::string& bytes) {
    set_machine_id(kThisMachine);
    write_file(account_file(), bytes);
  }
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
