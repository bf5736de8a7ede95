// The fake maker's service as a program of its own, for the page tests: it listens on
// 127.0.0.1, prints "listening <origin>" once it does, and runs until its standard input closes.
//
//   kovra_fake_service [--port N] [--account EMAIL:PASSWORD:BALANCE_CENTS[:KEY@GROUP,...]]...
//                      [--model-answer KIND]
//
// KIND is how the model answers (POST /v1/responses) a request with a known relay key: plan
// (the default), payment_required, quota_401, forbidden, server_error, not_json, no_call,
// two_calls or object_arguments.
//
// Besides the service's own endpoints it answers GET /__fake/requests (every request so far:
// method, path, body) and GET /__fake/codes (the e-mail codes it "sent").
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_model.h"
#include "support/fake_service.h"

namespace {

using kovra::Json;
using kovra::testing::FakeMakerService;

// EMAIL:PASSWORD:BALANCE[:KEY@GROUP,KEY@GROUP]
bool parse_account(const std::string& text, FakeMakerService::Account& account) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const auto colon = text.find(':', start);
    if (colon == std::string::npos && i < 2) return false;
    parts.push_back(
        text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    start = colon == std::string::npos ? text.size() : colon + 1;
  }
  account.email = parts[0];
  account.password = parts[1];
  try {
    account.balance_cents = std::stoll(parts[2]);
  } catch (...) {
    return false;
  }
  account.invite_code = "INV" + std::to_string(account.email.size());
  std::string keys = start < text.size() ? text.substr(start) : "";
  while (!keys.empty()) {
    const auto comma = keys.find(',');
    const std::string item = keys.substr(0, comma);
    const auto at = item.rfind('@');
    if (at == std::string::npos) return false;
    const std::string group = item.substr(at + 1);
    Json group_value = group.find_first_not_of("0123456789") == std::string::npos
                           ? Json(std::stoi(group))
                           : Json(group);
    account.keys.push_back(Json{{"key", item.substr(0, at)}, {"group", group_value}});
    keys = comma == std::string::npos ? "" : keys.substr(comma + 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::vector<FakeMakerService::Account> accounts;
  auto model_answer = FakeMakerService::ModelAnswer::plan;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else if (arg == "--account" && i + 1 < argc) {
      FakeMakerService::Account account;
      if (!parse_account(argv[++i], account)) {
        std::fprintf(stderr, "bad --account %s\n", argv[i]);
        return 2;
      }
      accounts.push_back(std::move(account));
    } else if (arg == "--model-answer" && i + 1 < argc) {
      auto kind = kovra::testing::model_answer_named(argv[++i]);
      if (!kind) {
        std::fprintf(stderr, "bad --model-answer %s\n", argv[i]);
        return 2;
      }
      model_answer = *kind;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N] [--account EMAIL:PASSWORD:BALANCE[:KEY@GROUP,...]] "
                   "[--model-answer KIND]\n",
                   argv[0]);
      return 2;
    }
  }
  FakeMakerService service(port);
  for (auto& account : accounts) service.add_account(std::move(account));
  service.set_model_answer(model_answer);
  std::printf("listening %s\n", service.origin().c_str());
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
