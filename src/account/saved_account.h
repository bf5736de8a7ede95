// The sign-in that outlives the program: `account.dat` in the data folder, the record's compact
// JSON protected for the current user on this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace kovra::account {

struct Saved {
  std::string token;                      // the sign-in cookie's value
  std::string email;                      // trimmed
  std::optional<std::string> gpt_key;     // relay key of the GPT group
  std::optional<std::string> claude_key;  // first relay key outside the GPT group

  bool operator==(const Saved&) const = default;
};

// `account.dat` in the data folder.
Result<std::filesystem::path> account_file_path();

// The saved sign-in; none, silently, when there is none or it cannot be read for any reason.
std::optional<Saved> load_saved_account();

// Writes the record, replacing any earlier one.
Result<void> save_account(const Saved& saved);

// Deletes the file; none there is no failure. A file that stays is "无法删除登录信息 {}：{}"
// with its path and the system's text.
Result<void> clear_saved_account();

// The saved GPT-group key when there is one and it is not empty.
std::optional<std::string> saved_gpt_key();

// The record as stored (compact, keys in order, absent keys null) and back.
std::string saved_account_json(const Saved& saved);
std::optional<Saved> parse_saved_account(std::string_view text);

}  // namespace kovra::account
