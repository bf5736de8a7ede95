/*
 * Builds the argument lists the permission fix hands to PowerShell and icacls. Folder and file
 * names are embedded in scripts as single-quoted literals, and the save script writes each item's
 * path and access-only SDDL as JSON, which the restore script reads back.
 */
#include "doctor/powershell_commands.h"

#include "base/text.h"

namespace kovra::doctor {

namespace {

// The UTF-8 length of a PowerShell single-quote character at the front of `text`, else 0:
// U+0027, and U+2018 to U+201B (E2 80 98 to E2 80 9B).
std::size_t single_quote_at(std::string_view text) {
  if (!text.empty() && text[0] == '\'') return 1;
  // U+2018 to U+201B, which PowerShell also treats as single quotes.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
      static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) >= 0x98 &&
      static_cast<unsigned char>(text[2]) <= 0x9B) {
    return 3;
  }
  return 0;
}

}  // namespace

std::string ps_quote(std::string_view text) {
  std::string quoted = "'";
  while (!text.empty()) {
    const std::size_t quote = single_quote_at(text);
    // Inside single quotes a quote is escaped by doubling it, keeping its own form: it's becomes
    // 'it''s'.
    if (quote > 0) {
      quoted.append(text.substr(0, quote));
      quoted.append(text.substr(0, quote));
      text.remove_prefix(quote);
      continue;
    }
    // Other bytes are copied one at a time, so multi-byte characters pass through unchanged.
    quoted += text.front();
    text.remove_prefix(1);
  }
  quoted += '\'';
  return quoted;
}

std::vector<std::string> powershell_hidden_args(std::string command) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::move(command)};
}

// Lists the folder itself plus every item below it, hidden ones included, and saves only the
// access part of each security descriptor.
std::string acl_save_command(std::string_view folder, std::string_view saved) {
  return fmt(
      "$t={}; @(Get-Item -LiteralPath $t -Force)+@(Get-ChildItem -LiteralPath $t -Recurse -Force) "
      "| ForEach-Object { [pscustomobject]@{p=$_.FullName; s=(Get-Acl -LiteralPath "
      "$_.FullName).GetSecurityDescriptorSddlForm('Access')} } | ConvertTo-Json -Depth 3 | "
      "Set-Content -LiteralPath {} -Encoding UTF8",
      ps_quote(folder), ps_quote(saved));
}

// Entries whose paths no longer exist are skipped rather than failing the restore.
std::string acl_restore_command(std::string_view saved) {
  return fmt(
      "$list = Get-Content -LiteralPath {} -Raw | ConvertFrom-Json; foreach($e in $list){ "
      "if(Test-Path -LiteralPath $e.p){ $a=Get-Acl -LiteralPath $e.p; "
      "$a.SetSecurityDescriptorSddlForm($e.s,'Access'); Set-Acl -LiteralPath $e.p -AclObject $a "
      "} }",
      ps_quote(saved));
}

std::vector<std::string> icacls_reset_args(std::string_view folder) {
  // /T covers the whole tree; /C continues past errors.
  return {std::string(folder), "/reset", "/T", "/C"};
}

std::vector<std::string> icacls_grant_args(std::string_view folder, std::string_view user) {
  // (OI)(CI)F gives full control inherited by files and subfolders.
  return {std::string(folder), "/grant", fmt("{}:(OI)(CI)F", user), "/C"};
}

std::vector<std::string> claude_process_query_args() {
  // Prints the paths of running processes named claude, or nothing when none are running.
  return {"-NoProfile", "-Command",
          "(Get-Process -Name claude -ErrorAction SilentlyContinue).Path"};
}

}  // namespace kovra::doctor
