/*
 * Tests claude_version_info, which gathers the installed Claude Code version and path, the stable
 * and latest tags from the npm registry, and the auto-update settings into one record.
 * FakeRegistry serves the tags path on a local HTTP server with a status and body each test sets,
 * counting requests; the fixture's ScopedEndpoints points the npm endpoint at it, and
 * DoctorMachine supplies the tool and the settings file. info_text renders the record as compact
 * JSON, or an error text, so whole records are compared as strings.
 */
#include "doctor/version_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/fake_http.h"
#include "support/fake_outside.h"
#include "support/scoped_endpoints.h"

namespace kovra::doctor {
namespace {

using testing::DoctorMachine;

// The only route the fake registry answers: the dist-tags of the Claude Code package.
constexpr const char* kTagsPath = "/-/package/@anthropic-ai/claude-code/dist-tags";

// The npm registry on 127.0.0.1, answering the tags path with what the test sets.
class FakeRegistry {
 public:
  FakeRegistry() {
    // The handler runs on the server's thread while answer() may run on the test's, so status and
    // body are read under the mutex; hits_ is atomic and counted outside it.
    server_.server().Get(kTagsPath, [this](const httplib::Request&, httplib::Response& response) {
      ++hits_;
      std::lock_guard lock(mutex_);
      response.status = status_;
      response.set_content(body_, "application/json");
    });
    server_.start();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string origin() const { return server_.origin(); }
  int hits() const { return hits_; }

 private:
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::atomic<int> hits_{0};
  // Declared last, so it is built after the state its handler reads and destroyed before it.
  testing::FakeHttpServer server_;
};

class VersionInfoTest : public ::testing::Test {
 protected:
  void point_registry_at(const std::string& origin) {
    // Overrides the npm endpoint set at construction; used to aim at a port nothing listens on.
    endpoints_.set([&origin](net::Endpoints& e) { e.npm = origin; });
  }
  std::string info_text() {
    auto info = claude_version_info();
    // An error becomes "error: " plus its text, so a failure shows in the comparison.
    return info ? json_compact(version_info_to_value(*info)) : "error: " + info.error();
  }

  DoctorMachine machine_;
  FakeRegistry registry_;
  // Declared after registry_, so registry_ is already built when its origin is read here.
  testing::ScopedEndpoints endpoints_{[this](net::Endpoints& e) { e.npm = registry_.origin(); }};
};

TEST_F(VersionInfoTest, ReportsTheInstalledVersionTheTagsAndTheUpdateSettings) {
  const auto cli = machine_.add_tool("claude", {.out = "2.1.3 (Claude Code)"});
  // "next" is not part of the record; only stable and latest are kept.
  registry_.answer(200, R"({"next":"2.2.0-beta","stable":"2.0.9","latest":"2.1.5"})");
  machine_.claude_settings(
      R"({"autoUpdatesChannel":"stable","env":{"DISABLE_AUTOUPDATER":"TRUE"}})");
  const std::string expected = json_compact(Json{{"installed", "2.1.3"},
                                                 {"path", path_utf8(cli)},
                                                 {"stable", "2.0.9"},
                                                 {"latest", "2.1.5"},
                                                 {"autoupdate_off", true},
                                                 {"channel", "stable"}});
  EXPECT_EQ(info_text(), expected);
  auto reply = testing::call_command("claude_version_info");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, expected);
  // Two requests, one for info_text and one for the command call: each call asks the registry
  // afresh.
  EXPECT_EQ(registry_.hits(), 2);
}

TEST_F(VersionInfoTest, ARegistryThatFailsOrAnswersBadJsonLeavesTheTagsNull) {
  struct Case {
    int status;
    const char* body;
    const char* tags;  // "stable" and "latest" as they appear in the record
  };
  // Any status other than 200, a body that is not a JSON object, or a truncated one leaves both
  // tags null; in a good object each tag is kept only when it is a string, so the number 209 is
  // dropped while the empty string stays.
  const std::vector<Case> cases = {
      {500, R"({"stable":"2.0.9","latest":"2.1.5"})", R"("stable":null,"latest":null)"},
      {404, "Not Found", R"("stable":null,"latest":null)"},
      {200, "<html>not json</html>", R"("stable":null,"latest":null)"},
      {200, R"({"stable":"2.0.9",)", R"("stable":null,"latest":null)"},
      {200, R"(["2.0.9","2.1.5"])", R"("stable":null,"latest":null)"},
      {200, R"({"stable":209,"latest":""})", R"("stable":null,"latest":"")"},
      {204, "", R"("stable":null,"latest":null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    registry_.answer(c.status, c.body);
    EXPECT_EQ(info_text(), std::string(R"({"installed":null,"path":null,)") + c.tags +
                               R"(,"autoupdate_off":false,"channel":null})");
  }
}

TEST_F(VersionInfoTest, NoClaudeCodeAndNoNetworkGiveAnEmptyRecord) {
  // A port nothing listens on gives null tags rather than an error.
  point_registry_at("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  const std::string empty =
      R"({"installed":null,"path":null,"stable":null,"latest":null,"autoupdate_off":false,"channel":null})";
  EXPECT_EQ(info_text(), empty);
  // Settings that cannot be read count as none.
  machine_.claude_settings(R"({"env":{"DISABLE_AUTOUPDATER":"1"},"autoUpdatesChannel":"latest",)");
  EXPECT_EQ(info_text(), empty);
}

TEST_F(VersionInfoTest, OnlyOneOrTrueInAnyCaseSwitchesUpdatesOff) {
  registry_.answer(404, "");
  struct Case {
    const char* settings;
    bool off;
    const char* channel;
  };
  // Only the strings "1" or "true" in any letter case count, and only under env; " 1", "yes", the
  // number 1 and the boolean true do not. The channel is copied only when it is a string, the
  // empty one included.
  const std::vector<Case> cases = {
      {R"({"env":{"DISABLE_AUTOUPDATER":"1"}})", true, "null"},
      {R"({"env":{"DISABLE_AUTOUPDATER":"true"},"autoUpdatesChannel":"latest"})", true,
       R"("latest")"},
      {R"({"env":{"DISABLE_AUTOUPDATER":"tRuE"},"autoUpdatesChannel":7})", true, "null"},
      {R"({"env":{"DISABLE_AUTOUPDATER":"0"},"autoUpdatesChannel":""})", false, R"("")"},
      {R"({"env":{"DISABLE_AUTOUPDATER":"yes"}})", false, "null"},
      {R"({"env":{"DISABLE_AUTOUPDATER":" 1"}})", false, "null"},
      {R"({"env":{"DISABLE_AUTOUPDATER":1}})", false, "null"},
      {R"({"env":{"DISABLE_AUTOUPDATER":true}})", false, "null"},
      {R"({"DISABLE_AUTOUPDATER":"1"})", false, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    machine_.claude_settings(c.settings);
    EXPECT_EQ(info_text(), std::string(R"({"installed":null,"path":null,"stable":null,)") +
                               R"("latest":null,"autoupdate_off":)" + (c.off ? "true" : "false") +
                               R"(,"channel":)" + c.channel + "}");
  }
}

}  // namespace
}  // namespace kovra::doctor
