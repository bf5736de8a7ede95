/*
 * Carries out the account dialog's commands against the service, checking input locally before any
 * request is sent. account_auth posts a login or registration, then fetches relay keys, saves the
 * sign-in, and reads "/api/auth/me" to build the status the page shows. account_me reloads the
 * saved record, signs out only on the service's own word, and fills in a missing GPT key.
 * account_logout and account_keys work on the same saved file. Both status objects, signed in or
 * out, carry the same seven members.
 */
#include "account/sign_in.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "account/relay_keys.h"
#include "account/service_request.h"
#include "base/siphash.h"
#include "base/text.h"
#include "config/paths.h"

namespace kovra::account {

namespace {

constexpr const char* kBadEmail = "邮箱格式不对，请检查一下";

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

bool is_six_ascii_digits(std::string_view code) {
  return code.size() == 6 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The balance when it is a whole number that fits a signed 64-bit integer.
std::int64_t balance_of(const Json& user) {
  auto member = user.find("balanceCents");
  if (member == user.end() || !member->is_number_integer()) return 0;
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    // Example: 2^63 read as unsigned exceeds the int64 maximum and shows as 0, as does a missing
    // or fractional balance.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(value);
  }
  return member->get<std::int64_t>();
}

std::string gpt_hint(const std::string& key) {
  const std::vector<char32_t> chars = utf8_decode(key);
  // Counted in code points. Example: "sk-abcdef123456" gives "sk-…3456". A key shorter than seven
  // characters shows some characters twice, since head and tail are taken independently.
  const std::size_t head = std::min<std::size_t>(3, chars.size());
  const std::size_t tail = std::min<std::size_t>(4, chars.size());
  return fmt("{}…{}", utf8_encode(std::vector<char32_t>(chars.begin(), chars.begin() + head)),
             utf8_encode(std::vector<char32_t>(chars.end() - tail, chars.end())));
}

Json member_or_null(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto member = object.find(name);
  return member == object.end() ? Json(nullptr) : *member;
}

// Whether a refused "/api/auth/me" means the sign-in has run out. A busy or broken service
// (429, 5xx) says nothing of the sign-in, whatever its text; otherwise the text tells.
bool says_sign_in_expired(const ServiceFailure& failure) {
  if (failure.status == 429 || failure.status >= 500) return false;
  return failure.message.find("过期") != std::string::npos;
}

}  // namespace

const surface::RecordSpec& auth_request_record() {
  using surface::ArgKind;
  using surface::Presence;
  // Built once on first call; the returned reference stays valid for the whole program.
  static const surface::RecordSpec record{
      "AuthReq",
      {
          {"mode", ArgKind::string},
          {"email", ArgKind::string},
          {"password", ArgKind::string, Presence::defaults_to_text},
          {"code", ArgKind::string, Presence::defaults_to_text},
          {"challenge_id", ArgKind::string, Presence::defaults_to_text},
          {"invite", ArgKind::string, Presence::defaults_to_text},
      }};
  return record;
}

AuthRequest auth_request_from(const Json& record) {
  // Any member json_string_member does not return becomes "", so an absent field is rejected by
  // the checks in account_auth rather than here.
  auto text = [&](const char* name) { return json_string_member(record, name).value_or(""); };
  return {text("mode"), text("email"),        text("password"),
          text("code"), text("challenge_id"), text("invite")};
}

Json signed_out_status() {
  Json status = Json::object();
  status["signed_in"] = false;
  status["email"] = "";
  status["balance_cents"] = 0;
  status["invite_code"] = "";
  status["has_gpt_key"] = false;
  status["has_claude_key"] = false;
  status["gpt_hint"] = nullptr;
  return status;
}

bool is_valid_email(std::string_view text) {
  const std::string email = trim_unicode(text);
  // The 254 limit counts bytes of the trimmed UTF-8 text, not characters.
  if (email.size() > 254) return false;
  for (char32_t c : utf8_decode(email)) {
    if (is_unicode_space(c)) return false;
  }
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string_view domain = std::string_view(email).substr(at + 1);
  if (domain.find('.') == std::string_view::npos || starts_with(domain, ".")) return false;
  return !ends_with(email, ".");
}

Json build_account_status(const Json& user, const Saved& saved) {
  const bool is_object = user.is_object();
  Json status = Json::object();
  status["signed_in"] = true;
  auto email = is_object ? json_string_member(user, "email") : std::nullopt;
  // The service's address wins when it is non-empty; otherwise the address saved at sign-in is
  // shown.
  status["email"] = email && !email->empty() ? *email : saved.email;
  status["balance_cents"] = is_object ? balance_of(user) : 0;
  status["invite_code"] = is_object ? json_string_member(user, "inviteCode").value_or("") : "";
  status["has_gpt_key"] = saved.gpt_key.has_value();
  status["has_claude_key"] = saved.claude_key.has_value();
  status["gpt_hint"] = saved.gpt_key ? Json(gpt_hint(*saved.gpt_key)) : Json(nullptr);
  return status;
}

std::string device_fingerprint() {
  // The same on every installation, so one account on one machine always sends the same value.
  static constexpr SipKey kFingerprintKey{0x4b6f7672612d4170ULL, 0x702d646576696365ULL};
  std::string input;
  for (const char* name : {"COMPUTERNAME", "USERNAME", "PROCESSOR_IDENTIFIER",
                           "NUMBER_OF_PROCESSORS", "HOSTNAME", "USER"}) {
    // A value env_nonempty does not return, or one that is not valid UTF-8, adds nothing. The 0xFF
    // byte is always added and never occurs in valid UTF-8, so "ab" followed by "c" and "a"
    // followed by "bc" hash differently.
    if (auto value = config::env_nonempty(name); value && is_valid_utf8(*value)) input += *value;
    input += '\xFF';
  }
  // Seventeen bytes hold up to 16 hex digits of the 64-bit hash plus the terminator. %llx prints
  // no leading zeros, so the text after "app" can be shorter than 16.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx",
                static_cast<unsigned long long>(siphash13(kFingerprintKey, input)));
  return std::string("app") + hex;
}

Result<Json> account_captcha() {
  const ServiceReply reply =
      TRY(service_request("/api/auth/captcha", std::nullopt, false, std::nullopt));
  Json captcha = Json::object();
  // Missing members become empty texts rather than a failure, so the page always gets both fields.
  captcha["id"] = json_string_member(reply.body, "captchaId").value_or("");
  captcha["image"] = json_string_member(reply.body, "image").value_or("");
  return captcha;
}

Result<Json> account_send_code(const std::string& email, const std::string& purpose,
                               const std::string& captcha_id, const std::string& captcha) {
  if (!is_valid_email(email)) return fail(kBadEmail);
  if (purpose != "login" && purpose != "register") return fail("验证码用途不正确");
  Json body = Json::object();
  body["channel"] = "email";
  body["account"] = trim_unicode(email);
  body["purpose"] = purpose;
  body["captchaId"] = captcha_id;
  body["captcha"] = trim_unicode(captcha);
  // Sent without a token; the returned challengeId is what a later code login or registration
  // passes back as challenge_id.
  const ServiceReply reply = TRY(service_request("/api/auth/send-code", body, true, std::nullopt));
  auto challenge = json_string_member(reply.body, "challengeId");
  if (!challenge) return fail("验证码发送失败，请重试");
  return Json(*challenge);
}

Result<Json> account_auth(const AuthRequest& request) {
  const std::string email = trim_unicode(request.email);
  if (!is_valid_email(email)) return fail(kBadEmail);
  // Checks run in this order: password length (in characters) for every mode but code, then the
  // six digits for every mode but password, then the mode itself.
  if (request.mode != "code") {
    const std::size_t length = utf8_length(request.password);
    if (length < 8 || length > 128) return fail("密码需要 8–128 位");
  }
  if (request.mode != "password" && !is_six_ascii_digits(request.code)) {
    return fail("请输入 6 位邮箱验证码");
  }
  if (request.mode != "code" && request.mode != "password" && request.mode != "register") {
    return fail("登录方式不正确");
  }

  Json body = Json::object();
  std::string path = "/api/auth/login";
  if (request.mode == "code") {
    body["account"] = email;
    body["method"] = "code";
    body["channel"] = "email";
    body["challengeId"] = request.challenge_id;
    body["code"] = trim_unicode(request.code);
    body["remember"] = true;
  } else if (request.mode == "password") {
    body["account"] = email;
    body["password"] = request.password;
    body["method"] = "password";
    body["channel"] = "email";
    body["remember"] = true;
  } else {
    path = "/api/auth/register";
    body["channel"] = "email";
    body["account"] = email;
    body["password"] = request.password;
    body["challengeId"] = request.challenge_id;
    body["code"] = trim_unicode(request.code);
    body["inviteCode"] = to_upper_unicode(trim_unicode(request.invite));
    body["fingerprint"] = device_fingerprint();
    body["remember"] = true;
  }
  // Sent without a token, since the new one comes from the reply's set-cookie. A reply lacking it
  // fails even though the service accepted the request.
  const ServiceReply signed_in = TRY(service_request(path, body, true, std::nullopt));
  if (!signed_in.token) return fail("登录成功但没有拿到会话，请重试");

  Saved saved{*signed_in.token, email, std::nullopt, std::nullopt};
  // What key activation means is decided below, once the balance is known.
  const Result<void> keys = ensure_relay_keys(saved);
  // The sign-in is saved before the key result is weighed, so a key failure below still leaves the
  // user signed in on disk.
  if (auto saved_ok = save_account(saved); !saved_ok) return fail(saved_ok.error());

  auto me = service_request("/api/auth/me", std::nullopt, false, saved.token);
  // If "/api/auth/me" fails, the user object of the login reply itself stands in.
  const Json user = me ? member_or_null(me->body, "user") : member_or_null(signed_in.body, "user");
  Json status = build_account_status(user, saved);
  // A key failure is reported only for an account with a positive balance; with a zero balance the
  // status is returned as it is.
  if (!keys && status["balance_cents"].get<std::int64_t>() > 0) {
    return fail(fmt("已登录，但开通 API 密钥失败：{}", keys.error()));
  }
  return status;
}

Result<Json> account_me() {
  std::optional<Saved> saved = load_saved_account();
  if (!saved) return signed_out_status();
  // service_exchange keeps the reply's status, so says_sign_in_expired can tell a refused sign-in
  // from a busy service.
  auto me = service_exchange("/api/auth/me", std::nullopt, false, saved->token);
  if (!me) {
    // Example: a 401 yields kSessionExpired, which contains "过期", so the record is deleted. A 503
    // keeps the record and returns its message.
    if (says_sign_in_expired(me.error())) {
      (void)clear_saved_account();
      return signed_out_status();
    }
    return fail(std::move(me.error().message));
  }
  // Only the service's own word signs out: a JSON reply without a user. A body that is not
  // JSON on a 2xx (a Wi-Fi portal's login page, a body cut off by the time-out) says nothing
  // of the account: the sign-in and its relay keys stay, as when the service is unreachable.
  if (!me->json) return fail(service_unreachable_message());
  const Json user = member_or_null(me->body, "user");
  if (user.is_null()) {
    (void)clear_saved_account();
    return signed_out_status();
  }
  // Keys are fetched only while the GPT key is missing; a record that already has one is never
  // refreshed here.
  if (!saved->gpt_key) {
    // The status shows what the service listed, even when it could not make the missing key
    // (the record is then not saved) or the record could not be saved.
    if (ensure_relay_keys(*saved)) (void)save_account(*saved);
  }
  return build_account_status(user, *saved);
}

Result<Json> account_logout() {
  // With no saved record, no logout request is sent, but the clear below still runs.
  if (auto saved = load_saved_account()) {
    (void)service_request("/api/auth/logout", std::nullopt, true, saved->token);
  }
  // The service's answer does not matter, but a sign-in left on the disk does: it keeps the
  // session and the relay keys for whoever uses this machine next.
  TRY(clear_saved_account());
  // Success is a JSON null.
  return nullptr;
}

Result<Json> account_keys() {
  auto saved = load_saved_account();
  // Reads only the saved file; the service is not asked.
  if (!saved) return fail("请先登录");
  Json keys = Json::object();
  keys["gpt"] = optional_text(saved->gpt_key);
  keys["claude"] = optional_text(saved->claude_key);
  return keys;
}

}  // namespace kovra::account
