// The sign-in commands of the account dialog: captcha, e-mail code, registration and login, the
// current account, logout, and the keys handed to the import wizard.
#pragma once

#include <string>
#include <string_view>

#include "account/saved_account.h"
#include "base/json.h"
#include "base/result.h"
#include "surface/command.h"

namespace kovra::account {

// The argument `req` of account_auth.
struct AuthRequest {
  std::string mode;  // "code", "password" or "register"
  std::string email;
  std::string password;
  std::string code;
  std::string challenge_id;
  std::string invite;
};

const surface::RecordSpec& auth_request_record();
AuthRequest auth_request_from(const Json& record);

// The answer for no sign-in.
Json signed_out_status();

// Whether a typed address is plausible enough to send to the service.
bool is_valid_email(std::string_view text);

// The account as the page shows it, from the service's user object and the saved sign-in.
Json build_account_status(const Json& user, const Saved& saved);

// "app" and the hexadecimal SipHash-1-3 of the machine's and user's names, the same for one
// account on one machine; sent with a registration.
std::string device_fingerprint();

Result<Json> account_captcha();
Result<Json> account_send_code(const std::string& email, const std::string& purpose,
                               const std::string& captcha_id, const std::string& captcha);
Result<Json> account_auth(const AuthRequest& request);
Result<Json> account_me();
// The service is told when it can be, whatever it answers; the saved sign-in is deleted, and
// one that cannot be deleted rejects the command.
Result<Json> account_logout();
Result<Json> account_keys();

}  // namespace kovra::account
