#include "account/saved_account.h"

#include <random>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "platform/data_protection.h"
#include "platform/file_system.h"

namespace kovra::account {

namespace fs = std::filesystem;

namespace {

// Far more than any sign-in record; a larger file is not ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// A sibling of its own for every save, so that two saves at once never share a half-written
// temporary file: the last one to finish wins whole.
fs::path unique_temporary(const fs::path& path) {
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 16; ++i) suffix += "0123456789abcdef"[random() & 15];
  return path.parent_path() / utf8_path(path_utf8(path.stem()) + "." + suffix + ".kovra-tmp");
}

}  // namespace

Result<fs::path> account_file_path() { return TRY(config::data_dir()) / "account.dat"; }

std::string saved_account_json(const Saved& saved) {
  Json record = Json::object();
  record["token"] = saved.token;
  record["email"] = saved.email;
  record["gpt_key"] = optional_text(saved.gpt_key);
  record["claude_key"] = optional_text(saved.claude_key);
  return json_compact(record);
}

std::optional<Saved> parse_saved_account(std::string_view text) {
  auto record = parse_json(text);
  if (!record || !record->is_object()) return std::nullopt;
  auto token = json_string_member(*record, "token");
  auto email = json_string_member(*record, "email");
  if (!token || !email) return std::nullopt;
  Saved saved{*token, *email, std::nullopt, std::nullopt};
  for (auto [name, field] :
       {std::pair{"gpt_key", &saved.gpt_key}, std::pair{"claude_key", &saved.claude_key}}) {
    auto member = record->find(name);
    if (member == record->end() || member->is_null()) continue;
    if (!member->is_string()) return std::nullopt;
    *field = member->get<std::string>();
  }
  return saved;
}

std::optional<Saved> load_saved_account() {
  auto path = account_file_path();
  if (!path) return std::nullopt;
  // Read as every configuration file is: a pipe or a device in its place is not waited on.
  auto blob = platform::read_whole_file(*path);
  if (!blob || blob->size() > kMaxFileSize) return std::nullopt;
  auto plain = platform::unprotect_data(*blob, path->parent_path());
  if (!plain) return std::nullopt;
  return parse_saved_account(*plain);
}

Result<void> save_account(const Saved& saved) {
  const fs::path path = TRY(account_file_path());
  TRY(platform::create_folders(path.parent_path()));
  auto blob = platform::protect_data(saved_account_json(saved), path.parent_path());
  if (!blob) return fail("无法加密保存登录信息");
  // The file holds a secret: readable by its owner only, and replaced whole so that a failed
  // write never costs the sign-in that was there.
  auto written = config::replace_through_temporary(unique_temporary(path), path, *blob, 0600u);
  if (!written) return fail(fmt("保存登录信息失败：{}", written.error().system_text));
  return {};
}

Result<void> clear_saved_account() {
  auto path = account_file_path();
  if (!path) return {};
  // The entry itself goes, whatever it is; one that stays is told in the system's words.
  if (auto removed = platform::remove_entry(*path); !removed) {
    return fail(fmt("无法删除登录信息 {}：{}", config::display_path(*path), removed.error()));
  }
  return {};
}

std::optional<std::string> saved_gpt_key() {
  auto saved = load_saved_account();
  if (!saved || !saved->gpt_key || saved->gpt_key->empty()) return std::nullopt;
  return saved->gpt_key;
}

}  // namespace kovra::account
