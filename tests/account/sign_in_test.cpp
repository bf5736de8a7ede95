/*
 * Checks the sign-in commands end to end against the fake account service: password and code
 * login, registration with captcha and mailed code, input checks, the account status JSON, key
 * set-up after sign-in, logout and the device fingerprint. Most tests go through call, call_ok and
 * call_error, which run a named command on JSON argument text, so argument decoding and message
 * wording are checked too. A sign-in writes the protected record on disk, and later commands read
 * their state from that record.
 */
#include "account/sign_in.h"

#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/service_request.h"
#include "base/path_text.h"
#include "base/text.h"
#include "platform/environment.h"
#include "support/test_system.h"

#include <set>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif

namespace kovra::account {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;

// One key in group 1 and one in group 3, so sign-in finds both a Claude and a GPT key and creates
// none.
const Json kKeys = Json::parse(R"([
  {"key":"sk-claude-1111222233334444","group":1,"name":"mine"},
  {"key":"sk-gpt-aaaabbbbccccdddd9876","group":3,"name":"Kovra AI"}])");

class SignInTest : public testing::AccountTest {
 protected:
  void add_user(std::int64_t balance = 1234, Json keys = kKeys) {
    service_.add_account({"u@b.co", "pass word!", balance, "INV1", std::move(keys)});
  }
  // Renders each recorded request as "METHOD path", so the order of calls can be compared as one
  // list.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> lines;
    for (const auto& r : service_.requests()) lines.push_back(r.method + " " + r.path);
    return lines;
  }
};

// The email is trimmed of spaces and tabs, while the password is sent as typed. Sign-in runs
// login, activate, status, then me, and the status keeps a fixed key order. The hint is the key's
// first three characters, an ellipsis and its last four.
TEST_F(SignInTest, PasswordLoginSendsTheFieldsInOrderAndKeepsTheSession) {
  add_user();
  const Json status = password_login("  u@b.co\t", "pass word!");
  EXPECT_EQ(status.dump(),
            R"({"signed_in":true,"email":"u@b.co","balance_cents":1234,"invite_code":"INV1",)"
            R"("has_gpt_key":true,"has_claude_key":true,"gpt_hint":"sk-…9876"})");

  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"POST /api/auth/login", "POST /api/relay/activate",
                                      "GET /api/relay/status", "GET /api/auth/me"}));
  const auto login = service_.requests_to("/api/auth/login").at(0);
  EXPECT_EQ(login.body, R"({"account":"u@b.co","password":"pass word!","method":"password",)"
                        R"("channel":"email","remember":true})");
  // The login carries no cookie. The token from its reply's cookie is what later requests send.
  EXPECT_FALSE(login.header("Cookie"));

  auto saved = load_saved_account();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(service_.session_is_open(saved->token));
  EXPECT_EQ(saved->email, "u@b.co");
  EXPECT_EQ(saved->gpt_key, "sk-gpt-aaaabbbbccccdddd9876");
  EXPECT_EQ(saved->claude_key, "sk-claude-1111222233334444");
  EXPECT_EQ(service_.requests_to("/api/auth/me").at(0).header("Cookie"),
            "kovra_session=" + saved->token);

  // The file holds neither the token nor the address in clear.
  const std::string bytes = testing::read_file(account_file());
  EXPECT_EQ(bytes.find(saved->token), std::string::npos);
  EXPECT_EQ(bytes.find("u@b.co"), std::string::npos);

  // The wizard gets the keys in full.
  EXPECT_EQ(call_ok("account_keys").dump(),
            R"({"gpt":"sk-gpt-aaaabbbbccccdddd9876","claude":"sk-claude-1111222233334444"})");
}

// send_code trims the email and the captcha answer and returns the challenge id the service
// mailed. Registration trims the invite code and upper-cases it by full Unicode rules, so "ß"
// becomes "SS", and it sends the device fingerprint.
TEST_F(SignInTest, RegistersAndLogsInWithCaptchaAndMailedCode) {
  service_.set_registration_balance(0);
  const Json captcha = call_ok("account_captcha");
  ASSERT_TRUE(captcha["id"].is_string());
  EXPECT_TRUE(starts_with(captcha["image"].get<std::string>(), "data:image/png;base64,"));
  // The captcha object keeps insertion order, with "id" first.
  EXPECT_EQ(captcha.begin().key(), "id");

  const Json challenge = call_ok("account_send_code", Json{{"email", " new@b.co "},
                                                           {"purpose", "register"},
                                                           {"captchaId", captcha["id"]},
                                                           {"captcha", " 4721 "}}
                                                          .dump());
  EXPECT_EQ(service_.requests_to("/api/auth/send-code").at(0).body,
            R"({"channel":"email","account":"new@b.co","purpose":"register","captchaId":")" +
                captcha["id"].get<std::string>() + R"(","captcha":"4721"})");
  // Exactly one mail went out, and its challenge id is what send_code returned.
  ASSERT_EQ(service_.sent_codes().size(), 1u);
  EXPECT_EQ(challenge, service_.sent_codes()[0].challenge_id);

  const Json registered = call_ok("account_auth", Json{{"req",
                                                        {{"mode", "register"},
                                                         {"email", "new@b.co "},
                                                         {"password", "新的密码 1234"},
                                                         {"code", "246810"},
                                                         {"challenge_id", challenge},
                                                         {"invite", " straße "}}}}
                                                      .dump());
  EXPECT_EQ(
      service_.requests_to("/api/auth/register").at(0).body,
      R"({"channel":"email","account":"new@b.co","password":"新的密码 1234","challengeId":")" +
          challenge.get<std::string>() + R"(","code":"246810","inviteCode":"STRASSE",)" +
          R"("fingerprint":")" + device_fingerprint() + R"(","remember":true})");
  EXPECT_EQ(registered["signed_in"], true);
  EXPECT_EQ(registered["email"], "new@b.co");
  EXPECT_EQ(registered["balance_cents"], 0);
  // A new account has no GPT key: one was made for it.
  EXPECT_EQ(registered["has_gpt_key"], true);
  EXPECT_EQ(registered["has_claude_key"], false);
  EXPECT_EQ(service_.requests_to("/api/relay/keys").at(0).body,
            R"({"name":"Kovra AI","group":"gpt"})");
  // The GPT key handed out is the one the service created, the first entry of the new account's
  // list.
  EXPECT_EQ(call_ok("account_keys")["gpt"], service_.account("new@b.co")->keys[0]["key"]);

  EXPECT_TRUE(call_ok("account_logout").is_null());
  // Fixes the next mailed code so the code login below can use it.
  service_.set_next_code("135790");
  const Json second = call_ok("account_captcha");
  const Json login_challenge = call_ok("account_send_code", Json{{"email", "new@b.co"},
                                                                 {"purpose", "login"},
                                                                 {"captchaId", second["id"]},
                                                                 {"captcha", "4721"}}
                                                                .dump());
  // Cleared so the checks below see only what the code login sent.
  service_.clear_requests();
  const Json by_code = call_ok("account_auth", Json{{"req",
                                                     {{"mode", "code"},
                                                      {"email", "new@b.co"},
                                                      {"code", "135790"},
                                                      {"challenge_id", login_challenge}}}}
                                                   .dump());
  EXPECT_EQ(service_.requests_to("/api/auth/login").at(0).body,
            R"({"account":"new@b.co","method":"code","channel":"email","challengeId":")" +
                login_challenge.get<std::string>() + R"(","code":"135790","remember":true})");
  EXPECT_EQ(by_code["signed_in"], true);
  EXPECT_EQ(by_code["has_gpt_key"], true);
  // The saved key was found again rather than made twice.
  EXPECT_TRUE(service_.requests_to("/api/relay/keys").empty());
}

// The email is checked first whatever the mode. Next comes the password where the mode needs one
// (password, register or an unknown mode), then the code (code, register or unknown), and an
// unknown mode is refused only after both pass. Passwords count 8 to 128 characters, not bytes,
// and are not trimmed. Codes must be exactly six ASCII digits, so spaces and a full-width digit
// fail. Any failure sends nothing.
TEST_F(SignInTest, ChecksTheInputInOrderBeforeAskingTheService) {
  add_user();
  const std::string ok_password = "password";  // 8 characters
  struct Case {
    Json req;
    std::string error;  // empty: the checks pass and the service is asked
  };
  const std::string bad_email = "邮箱格式不对，请检查一下";
  const std::string bad_password = "密码需要 8–128 位";
  const std::string bad_code = "请输入 6 位邮箱验证码";
  const Case cases[] = {
      {{{"mode", "password"}, {"email", "@b.co"}, {"password", ok_password}}, bad_email},
      {{{"mode", "zzz"}, {"email", "u@b"}}, bad_email},
      {{{"mode", "code"}, {"email", "u@b.co"}, {"code", "123456"}}, ""},
      {{{"mode", "password"}, {"email", "u@b.co"}, {"password", "八个汉字的密码呀"}}, ""},
      {{{"mode", "password"}, {"email", "u@b.co"}, {"password", "1234567"}}, bad_password},
      {{{"mode", "password"}, {"email", "u@b.co"}, {"password", std::string(128, 'x')}}, ""},
      {{{"mode", "password"}, {"email", "u@b.co"}, {"password", std::string(129, 'x')}},
       bad_password},
      {{{"mode", "password"}, {"email", "u@b.co"}, {"password", " 1234567"}}, ""},  // not trimmed
      {{{"mode", "register"}, {"email", "u@b.co"}, {"password", ok_password}}, bad_code},
      {{{"mode", "register"}, {"email", "u@b.co"}, {"code", "123456"}}, bad_password},
      {{{"mode", "code"}, {"email", "u@b.co"}, {"code", " 12345"}}, bad_code},
      {{{"mode", "code"}, {"email", "u@b.co"}, {"code", "123456 "}}, bad_code},
      {{{"mode", "code"}, {"email", "u@b.co"}, {"code", "12345６"}}, bad_code},
      {{{"mode", "code"}, {"email", "u@b.co"}, {"code", "1234567"}}, bad_code},
      {{{"mode", "sms"}, {"email", "u@b.co"}, {"password", ok_password}, {"code", "123456"}},
       "登录方式不正确"},
      {{{"mode", "sms"}, {"email", "u@b.co"}, {"code", "123456"}}, bad_password},
      {{{"mode", "sms"}, {"email", "u@b.co"}, {"password", ok_password}}, bad_code},
  };
  for (const Case& c : cases) {
    service_.clear_requests();
    auto reply = call("account_auth", Json{{"req", c.req}}.dump());
    if (c.error.empty()) {
      EXPECT_FALSE(service_.requests().empty()) << c.req.dump();
    } else {
      ASSERT_FALSE(reply) << c.req.dump();
      EXPECT_EQ(reply.error(), c.error) << c.req.dump();
      EXPECT_TRUE(service_.requests().empty()) << c.req.dump();
    }
  }
}

// The address is trimmed of whitespace, U+3000 included. It then needs text before an "@", a
// domain holding a dot that is neither first nor last, and no inner space. Here 246 characters
// plus "@b.co.cn" make 254 and pass, while one more fails.
TEST(EmailCheckTest, AcceptsOnlyPlausibleAddresses) {
  for (const std::string& good :
       std::vector<std::string>{"u@b.co", " u@b.co\n", "a@b@c.d", "名字@例子.中国",
                                "\u3000u@b.co\u3000", std::string(246, 'a') + "@b.co.cn"}) {
    EXPECT_TRUE(is_valid_email(good)) << good;
  }
  for (const std::string& bad : std::vector<std::string>{
           "", "@b.co", "u@.b.co", "u@bco", "u@b.co.", "u @b.co", "u@b.\u3000co", "ub.co", "u.b@co",
           std::string(247, 'a') + "@b.co.cn"}) {
    EXPECT_FALSE(is_valid_email(bad)) << bad;
  }
}

// send_code itself refuses a bad email and any purpose but exactly "login" or "register". A wrong
// captcha is refused by the service, and a non-string challengeId becomes the send-failed message.
// A captcha reply with a non-string id gives an empty id and image.
TEST_F(SignInTest, SendCodeChecksAndPassesOnTheServicesWord) {
  const auto send = [&](const std::string& email, const std::string& purpose,
                        const std::string& captcha) {
    return call("account_send_code", Json{{"email", email},
                                          {"purpose", purpose},
                                          {"captchaId", call_ok("account_captcha")["id"]},
                                          {"captcha", captcha}}
                                         .dump());
  };
  EXPECT_EQ(send("u@", "login", "4721").error(), "邮箱格式不对，请检查一下");
  EXPECT_EQ(send("u@b.co", "Login", "4721").error(), "验证码用途不正确");
  EXPECT_EQ(send("u@b.co", "register", "0000").error(), "图形验证码错误");
  service_.script("POST", "/api/auth/send-code", {FakeReply::json(200, {{"challengeId", 12}})});
  EXPECT_EQ(send("u@b.co", "register", "4721").error(), "验证码发送失败，请重试");
  // Only the wrong-captcha send and the scripted one reached the service; the first two failed
  // locally.
  EXPECT_EQ(service_.requests_to("/api/auth/send-code").size(), 2u);

  service_.script("GET", "/api/auth/captcha", {FakeReply::json(200, {{"captchaId", 5}})});
  EXPECT_EQ(call_ok("account_captcha").dump(), R"({"id":"","image":""})");
  service_.script("GET", "/api/auth/captcha", {FakeReply::text(503, "busy")});
  EXPECT_EQ(call_error("account_captcha"), "请求失败（HTTP 503）");
}

// A wrong password shows the service's own text, because login is exempt from the expired-sign-in
// message. A success whose cookie value starts with a space yields no token, so nothing is saved
// and account_keys asks the user to sign in.
TEST_F(SignInTest, AFailedLoginSavesNothing) {
  add_user();
  // A wrong password: the service's own words, not the expired sign-in.
  auto wrong = call(
      "account_auth",
      Json{{"req", {{"mode", "password"}, {"email", "u@b.co"}, {"password", "wrong password"}}}}
          .dump());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "邮箱或密码错误");

  // A success without a usable session cookie.
  service_.script(
      "POST", "/api/auth/login",
      {FakeReply::json(200, {{"ok", true}}).set_cookie("kovra_session= " + std::string(64, 'a'))});
  auto no_session =
      call("account_auth",
           Json{{"req", {{"mode", "password"}, {"email", "u@b.co"}, {"password", "pass word!"}}}}
               .dump());
  ASSERT_FALSE(no_session);
  EXPECT_EQ(no_session.error(), "登录成功但没有拿到会话，请重试");
  EXPECT_FALSE(fs::exists(account_file()));
  EXPECT_EQ(call_error("account_keys"), "请先登录");
}

// The activation refusal is ignored at a zero balance, which leaves no GPT key. With any balance
// it is reported under a prefix. Either way the sign-in is already saved, without a GPT key.
TEST_F(SignInTest, AKeyActivationFailureMattersOnlyWithABalance) {
  service_.script("POST", "/api/relay/activate", {FakeReply::json(403, {{"error", "未开通"}})});
  for (std::int64_t balance : {0, 1}) {
    SCOPED_TRACE(balance);
    service_.add_account({"u@b.co", "pass word!", balance, "INV1", Json::array()});
    auto reply =
        call("account_auth",
             Json{{"req", {{"mode", "password"}, {"email", "u@b.co"}, {"password", "pass word!"}}}}
                 .dump());
    if (balance == 0) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(Json::parse(*reply)["has_gpt_key"], false);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), "已登录，但开通 API 密钥失败：未开通");
    }
    // Signed in either way.
    auto saved = load_saved_account();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(service_.session_is_open(saved->token));
    EXPECT_EQ(saved->gpt_key, std::nullopt);
  }
}

// When me fails after sign-in, the status takes email, balance and invite code from the login
// reply's user object, and the email keeps its case.
TEST_F(SignInTest, TheUserComesFromTheLoginReplyWhenMeFails) {
  add_user(0, Json::array());
  service_.script("GET", "/api/auth/me", {FakeReply::text(500, "")});
  FakeReply login = FakeReply::json(
      200, {{"user", {{"email", "Shown@B.co"}, {"balanceCents", 50}, {"inviteCode", "L1"}}}});
  // A real session is opened so the scripted login still hands back a valid token.
  login.set_cookie("kovra_session=" + service_.open_session("u@b.co"));
  service_.script("POST", "/api/auth/login", {login});
  const Json status = password_login("u@b.co", "pass word!");
  EXPECT_EQ(status["email"], "Shown@B.co");
  EXPECT_EQ(status["balance_cents"], 50);
  EXPECT_EQ(status["invite_code"], "L1");
}

// me reads the saved record first and asks nothing when there is none. With a record it sends only
// me, since the keys were saved at sign-in. A dropped connection or a 5xx keeps the record. A 2xx
// that is not the service's JSON reads as unreachable and leaves the file byte for byte. A 401, or
// a reply without a user object, deletes the record.
TEST_F(SignInTest, MeAnswersTheAccountOrSignsOut) {
  // Nothing saved: signed out, and the service is not asked.
  EXPECT_EQ(call_ok("account_me"), signed_out_status());
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(signed_out_status().dump(),
            R"({"signed_in":false,"email":"","balance_cents":0,"invite_code":"",)"
            R"("has_gpt_key":false,"has_claude_key":false,"gpt_hint":null})");

  add_user();
  password_login("u@b.co", "pass word!");
  const std::string token = load_saved_account()->token;
  service_.clear_requests();
  EXPECT_EQ(call_ok("account_me")["balance_cents"], 1234);
  EXPECT_EQ(request_lines(), std::vector<std::string>{"GET /api/auth/me"});  // keys were saved
  EXPECT_EQ(service_.requests().at(0).header("Cookie"), "kovra_session=" + token);

  // Failures other than an expired sign-in keep it.
  service_.script("GET", "/api/auth/me",
                  {FakeReply::json(200, {}).cut_at(FakeReply::Cut::before_head),
                   FakeReply::json(502, {{"error", "网关错误"}})});
  EXPECT_EQ(call_error("account_me"), "连不上 127.0.0.1，请检查网络");
  EXPECT_EQ(call_error("account_me"), "网关错误");
  EXPECT_TRUE(fs::exists(account_file()));
  // A 2xx that is not the service's JSON (a Wi-Fi portal's login page, a body cut off) says
  // nothing of the account: the sign-in and its keys stay, and the next real answer shows it.
  const std::string saved_bytes = testing::read_file(account_file());
  for (const FakeReply& reply :
       {FakeReply::text(200, "<html><body>Hotel Wi-Fi: please log in</body></html>", "text/html"),
        FakeReply::json(200, {{"user", {{"email", "u@b.co"}}}}).cut_at(FakeReply::Cut::mid_body),
        FakeReply::json(200, {{"user", nullptr}}).cut_at(FakeReply::Cut::after_head),
        FakeReply::text(200, "")}) {
    service_.script("GET", "/api/auth/me", {reply});
    EXPECT_EQ(call_error("account_me"), "连不上 127.0.0.1，请检查网络") << reply.body;
    EXPECT_EQ(testing::read_file(account_file()), saved_bytes) << reply.body;
  }
  service_.script("GET", "/api/auth/me",
                  {FakeReply::json(200, {{"user", {{"email", "u@b.co"}, {"balanceCents", 99}}}})});
  const Json status = call_ok("account_me");
  EXPECT_EQ(status["signed_in"], true);
  EXPECT_EQ(status["balance_cents"], 99);
  EXPECT_EQ(status["has_gpt_key"], true);

  // An expired sign-in is forgotten.
  service_.script("GET", "/api/auth/me", {FakeReply::json(401, {{"error", "未登录"}})});
  EXPECT_EQ(call_ok("account_me"), signed_out_status());
  EXPECT_FALSE(fs::exists(account_file()));

  // So is one for which the service knows no user.
  password_login("u@b.co", "pass word!");
  // Each round saves the record again, because the previous round deleted it.
  for (const char* reply : {R"({"user":null})", R"({})", R"([])"}) {
    service_.script("GET", "/api/auth/me", {FakeReply::text(200, reply)});
    ASSERT_TRUE(save_account({token, "u@b.co", std::nullopt, std::nullopt}));
    EXPECT_EQ(call_ok("account_me"), signed_out_status()) << reply;
    EXPECT_FALSE(fs::exists(account_file())) << reply;
  }
}

// A record without keys makes me run the key set-up. If creation fails, the status shows the
// listed Claude key, but the record is not updated. If it succeeds, both keys are saved, and the
// hint ends in the new key's last four characters.
TEST_F(SignInTest, MeCompletesAndKeepsMissingKeys) {
  add_user(7, Json::parse(R"([{"key":"sk-c","group":2}])"));
  const std::string token = service_.open_session("u@b.co");
  ASSERT_TRUE(save_account({token, "u@b.co", std::nullopt, std::nullopt}));

  // The service cannot make a key now: the status shows the key it listed, and nothing of
  // the unfinished set-up is saved.
  service_.script("POST", "/api/relay/keys", {FakeReply::text(500, "")});
  Json status = call_ok("account_me");
  EXPECT_EQ(status["has_gpt_key"], false);
  EXPECT_EQ(status["has_claude_key"], true);
  EXPECT_EQ(load_saved_account()->claude_key, std::nullopt);

  service_.script("POST", "/api/relay/keys",
                  {FakeReply::json(200, {{"key", {{"key", "sk-new-gpt-0001"}}}})});
  status = call_ok("account_me");
  EXPECT_EQ(status["has_gpt_key"], true);
  EXPECT_EQ(status["has_claude_key"], true);
  EXPECT_EQ(status["gpt_hint"], "sk-…0001");
  EXPECT_EQ(load_saved_account()->gpt_key, "sk-new-gpt-0001");
  EXPECT_EQ(load_saved_account()->claude_key, "sk-c");
}

// A record taken to another machine, with a bit changed, or one byte short reads as signed out
// without asking the service. Only the restored record led to a me request.
TEST_F(SignInTest, ASignInFromAnotherMachineOrChangedFileIsSignedOut) {
  add_user();
  password_login("u@b.co", "pass word!");
  const std::string bytes = testing::read_file(account_file());
  service_.clear_requests();

  take_sign_in_elsewhere("0000000000000000000000000000000f");
  EXPECT_EQ(call_ok("account_me"), signed_out_status());
  EXPECT_EQ(call_error("account_keys"), "请先登录");

  bring_sign_in_home(bytes);
  EXPECT_EQ(call_ok("account_me")["signed_in"], true);  // the same machine again

  std::string flipped = bytes;
  flipped[20] = static_cast<char>(flipped[20] ^ 0x01);
  testing::write_file(account_file(), flipped);
  EXPECT_EQ(call_ok("account_me"), signed_out_status());
  // Cut short: no sign-in either.
  testing::write_file(account_file(), bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(call_ok("account_me"), signed_out_status());
  EXPECT_EQ(service_.requests_to("/api/auth/me").size(), 1u);  // only the good one asked
}

// With nothing saved, logout sends nothing. Otherwise it posts "{}" with the session cookie, the
// service closes the session and the file is deleted. If the service cannot be reached, the local
// record is still deleted and the call succeeds.
TEST_F(SignInTest, LogoutTellsTheServiceAndForgetsTheSignIn) {
  // Nothing saved: nothing sent.
  EXPECT_TRUE(call_ok("account_logout").is_null());
  EXPECT_TRUE(service_.requests().empty());

  add_user();
  password_login("u@b.co", "pass word!");
  const std::string token = load_saved_account()->token;
  EXPECT_TRUE(call_ok("account_logout").is_null());
  const auto logout = service_.requests_to("/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].body, "{}");
  EXPECT_EQ(logout[0].header("Cookie"), "kovra_session=" + token);
  EXPECT_FALSE(service_.session_is_open(token));
  EXPECT_FALSE(fs::exists(account_file()));
  EXPECT_EQ(call_ok("account_me"), signed_out_status());

  // The service unreachable: still signed out here.
  password_login("u@b.co", "pass word!");
  service_.script("POST", "/api/auth/logout",
                  {FakeReply::json(200, {}).cut_at(FakeReply::Cut::before_head)});
  EXPECT_TRUE(call_ok("account_logout").is_null());
  EXPECT_FALSE(fs::exists(account_file()));
}

// A sign-out that did not happen says so, in the system's words: the saved sign-in holds the
// session and the relay keys for whoever uses the machine next.
TEST_F(SignInTest, ASignInThatCannotBeDeletedRejectsTheLogout) {
  // The error names the file's UTF-8 path and the system's reason, and the record is left in
  // place.
  add_user();
  password_login("u@b.co", "pass word!");
#ifdef _WIN32
  // Another program (a scanner, a backup tool) has the file open: it can be read, not deleted.
  testing::HeldFile held(account_file(), true);
  const std::string why = platform::windows_error_text(ERROR_SHARING_VIOLATION);
#else
  // Here the system deletes any file of a folder it may write to, and the tests run as root: the
  // entry that stays is a folder with something in it in the file's place.
  fs::remove(account_file());
  testing::write_file(account_file() / "record", "kept");
  const std::string why = testing::folder_not_empty_text();
#endif
  EXPECT_EQ(call_error("account_logout"),
            "无法删除登录信息 " + path_utf8(account_file()) + "：" + why);
#ifdef _WIN32
  // Still the sign-in: the wizard would still be handed its keys.
  EXPECT_EQ(call_ok("account_keys")["gpt"], "sk-gpt-aaaabbbbccccdddd9876");
#else
  EXPECT_EQ(testing::read_file(account_file() / "record"), "kept");
#endif
}

// A busy or broken service is no expired sign-in, whatever its words: the sign-in and its keys
// stay and the command is refused with the service's text. For the other refusals the words
// still decide.
TEST_F(SignInTest, ABusyOrBrokenServiceNeverSignsOut) {
  // A 429 or any 5xx never signs out, even when its text speaks of expiry. The service's text, or
  // the generic message for a non-JSON body, is returned and the file is unchanged.
  add_user();
  password_login("u@b.co", "pass word!");
  const std::string saved = testing::read_file(account_file());
  struct Case {
    FakeReply reply;
    std::string error;
  };
  const Case cases[] = {
      {FakeReply::json(429, {{"error", "请求过多，令牌未过期"}}), "请求过多，令牌未过期"},
      {FakeReply::json(500, {{"error", "登录已过期"}}), "登录已过期"},
      {FakeReply::json(503, {{"error", "维护中，过期的会话稍后清理"}}),
       "维护中，过期的会话稍后清理"},
      {FakeReply::json(599, {{"error", "过期"}}), "过期"},
      {FakeReply::text(502, "<html>bad gateway</html>", "text/html"), "请求失败（HTTP 502）"},
  };
  for (const Case& c : cases) {
    service_.script("GET", "/api/auth/me", {c.reply});
    EXPECT_EQ(call_error("account_me"), c.error) << c.reply.status;
    EXPECT_EQ(testing::read_file(account_file()), saved) << c.reply.status;
  }
  // The saved keys are still handed out after all these refusals.
  EXPECT_EQ(call_ok("account_keys")["gpt"], "sk-gpt-aaaabbbbccccdddd9876");

  // A 403 whose text the code takes as an expired session does sign out and deletes the file.
  service_.script("GET", "/api/auth/me", {FakeReply::json(403, {{"error", "会话已过期"}})});
  EXPECT_EQ(call_ok("account_me"), signed_out_status());
  EXPECT_FALSE(fs::exists(account_file()));
}

// Email comes from the user object only when it is a non-empty string, otherwise from the record.
// balanceCents counts only as an integer within int64, so one past INT64_MAX, 1.5 and "100" all
// give 0. A non-string invite gives "", and a null or non-object user gives these defaults.
TEST(AccountStatusTest, ReadsTheUserObjectCarefully) {
  const Saved saved{"t", "saved@b.co", std::string(36, 'x') + "9876", std::nullopt};
  struct Case {
    const char* user;
    const char* email;
    std::int64_t balance;
    const char* invite;
  };
  const Case cases[] = {
      {R"({"email":"u@b.co","balanceCents":-5,"inviteCode":""})", "u@b.co", -5, ""},
      {R"({"email":"","balanceCents":9223372036854775807,"inviteCode":"I"})", "saved@b.co",
       INT64_MAX, "I"},
      {R"({"balanceCents":9223372036854775808})", "saved@b.co", 0, ""},
      {R"({"balanceCents":1.5,"inviteCode":3})", "saved@b.co", 0, ""},
      {R"({"balanceCents":"100","email":5})", "saved@b.co", 0, ""},
      {R"(null)", "saved@b.co", 0, ""},
      {R"(["u@b.co"])", "saved@b.co", 0, ""},
  };
  for (const Case& c : cases) {
    const Json status = build_account_status(Json::parse(c.user), saved);
    EXPECT_EQ(status["signed_in"], true) << c.user;
    EXPECT_EQ(status["email"], c.email) << c.user;
    EXPECT_EQ(status["balance_cents"].get<std::int64_t>(), c.balance) << c.user;
    EXPECT_EQ(status["invite_code"], c.invite) << c.user;
    EXPECT_EQ(status["gpt_hint"], "xxx…9876") << c.user;
    EXPECT_EQ(status["has_claude_key"], false);
  }
  // Short keys show overlapping parts; characters, not bytes, are counted.
  EXPECT_EQ(build_account_status(nullptr, {"t", "e", "sk-ab", std::nullopt})["gpt_hint"],
            "sk-…k-ab");
  // A two-character key fits in both the first-three and last-four parts, so each side shows it
  // whole.
  EXPECT_EQ(build_account_status(nullptr, {"t", "e", "钥匙", std::nullopt})["gpt_hint"],
            "钥匙…钥匙");
  // An empty GPT key still gets a hint: the ellipsis alone.
  EXPECT_EQ(build_account_status(nullptr, {"t", "e", "", "c"})["gpt_hint"], "…");
}

// With the six named variables unset, the result is "app" plus lower-case hex with no leading
// zero. An empty value or one that is not valid UTF-8 counts as unset, and other variables such as
// PATH do not matter. Each variable changes the result on its own. Splitting "abc" differently
// across two variables changes it too, so the values are not simply joined.
TEST(FingerprintTest, DependsOnlyOnTheNamedVariables) {
  const char* names[] = {"COMPUTERNAME",         "USERNAME", "PROCESSOR_IDENTIFIER",
                         "NUMBER_OF_PROCESSORS", "HOSTNAME", "USER"};
  std::vector<std::unique_ptr<testing::ScopedEnv>> cleared;
  for (const char* name : names)
    cleared.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
  const std::string empty = device_fingerprint();
  ASSERT_TRUE(starts_with(empty, "app"));
  const std::string hex = empty.substr(3);
  EXPECT_FALSE(hex.empty());
  EXPECT_NE(hex.front(), '0');
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  {
    testing::ScopedEnv blank("USER", "");
    // Values that are not valid Unicode count as unset. On Linux any bytes can be such a value;
    // Windows keeps its environment in UTF-16, where only an unpaired surrogate (here in the
    // three bytes of its own that stand for it) is one.
#ifdef _WIN32
    const char* not_unicode_value = "\xED\xA0\x80";  // U+D800 alone
#else
    const char* not_unicode_value = "\xFF\xFE";
#endif
    testing::ScopedEnv not_unicode("HOSTNAME", not_unicode_value);
    testing::ScopedEnv low_surrogate("COMPUTERNAME",
                                     "a\xED\xBF\xBF"
                                     "b");  // U+DFFF alone
    // Confirms the invalid bytes really come back from the environment, so the equality below
    // tests the fingerprint's own UTF-8 check.
    for (const char* name : {"HOSTNAME", "COMPUTERNAME"}) {
      auto value = platform::env_var(name);
      ASSERT_TRUE(value) << name;
      EXPECT_FALSE(is_valid_utf8(*value)) << name;
    }
    testing::ScopedEnv unrelated("PATH", "/elsewhere");
    EXPECT_EQ(device_fingerprint(), empty);
  }
  // Each value counts in its own place: moving a value to another variable changes the hash.
  std::set<std::string> seen{empty};
  for (const char* name : names) {
    testing::ScopedEnv set(name, "kovra");
    EXPECT_TRUE(seen.insert(device_fingerprint()).second) << name;
  }
  testing::ScopedEnv a("USERNAME", "ab");
  testing::ScopedEnv b("USER", "c");
  const std::string split1 = device_fingerprint();
  testing::ScopedEnv a2("USERNAME", "a");
  testing::ScopedEnv b2("USER", "bc");
  EXPECT_NE(device_fingerprint(), split1);
}

// Decoding errors name the argument and the command. A missing field, a null where text is needed
// and a missing top-level key each have their own wording, and none reaches the service.
TEST_F(SignInTest, TheAuthRequestIsDecodedByItsFieldNames) {
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {R"({"req":{"mode":"password"}})",
       "invalid args `req` for command `account_auth`: missing field `email`"},
      {R"({"req":{"mode":"password","email":"u@b.co","password":null}})",
       "invalid args `req` for command `account_auth`: invalid type: null, expected a string"},
      {R"({})",
       "invalid args `req` for command `account_auth`: command account_auth missing "
       "required key req"},
      {R"({"email":"u@b.co","purpose":"login","captcha":"x"})",
       "invalid args `captchaId` for command `account_send_code`: command account_send_code "
       "missing required key captchaId"},
  };
  for (const Case& c : cases) {
    const std::string command =
        c.error.find("account_auth") != std::string::npos ? "account_auth" : "account_send_code";
    EXPECT_EQ(call_error(command, c.args), c.error);
  }
  EXPECT_TRUE(service_.requests().empty());

  // Fields in declared order as an array; the missing ones are empty texts.
  add_user();
  // The struct may also come as an array in declared field order (mode, email, password). Missing
  // trailing fields read as empty text, and the extra top-level key is ignored.
  const Json status =
      call_ok("account_auth", R"({"req":["password","u@b.co","pass word!"],"extra":1})");
  EXPECT_EQ(status["email"], "u@b.co");
}

}  // namespace
}  // namespace kovra::account
