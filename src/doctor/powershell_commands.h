// The command texts the doctor hands to Windows' own programs: PowerShell (saving and putting
// back a folder's access lists, asking whether the desktop app runs), icacls (resetting and
// granting access). Values are embedded only as PowerShell single-quoted literals, so that no
// path can change what a command does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra::doctor {

// `text` as a PowerShell single-quoted literal: quoted, and every character PowerShell takes for
// a single quote (U+0027 and U+2018 to U+201B) written twice.
std::string ps_quote(std::string_view text);

// PowerShell run hidden for one command: "-NoProfile", "-NonInteractive", "-Command", text.
std::vector<std::string> powershell_hidden_args(std::string command);

// Saves the access section of the security descriptor of `folder` and of everything below it,
// hidden items included, as JSON ({p, s} per item) into the file `saved`.
std::string acl_save_command(std::string_view folder, std::string_view saved);

// Puts back the access sections saved in the file `saved` on the items that still exist.
std::string acl_restore_command(std::string_view saved);

// icacls: the permissions of `folder` and everything below reset to the inherited ones,
// going on past errors.
std::vector<std::string> icacls_reset_args(std::string_view folder);

// icacls: full control of `folder`, inherited by files and folders below it, for `user`.
std::vector<std::string> icacls_grant_args(std::string_view folder, std::string_view user);

// PowerShell asked for the image paths of the running processes named claude, one a line.
std::vector<std::string> claude_process_query_args();

}  // namespace kovra::doctor
