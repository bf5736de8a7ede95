/*
 * Checks the PowerShell text builders. ps_quote is checked against a small model of how PowerShell
 * reads a single-quoted string, so each case proves that the quoted text reads back exactly and
 * that the code after it stays outside the string. The fixed command texts and argument lists for
 * saving and restoring ACLs, the icacls calls and the process query are compared whole.
 */
#include "doctor/powershell_commands.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace kovra::doctor {
namespace {

using Argv = std::vector<std::string>;

// The ASCII apostrophe and the code points U+2018 through U+201B all count as single quotes.
bool powershell_single_quote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }

// How PowerShell's tokenizer reads a single-quoted string at the start of `code`: inside it, a
// single-quote character followed by another one stands for the second; one followed by
// anything else ends the string. Answers the value and the code that follows it.
std::pair<std::u32string, std::u32string> read_single_quoted(const std::u32string& code) {
  // Marker strings rather than an empty value keep a missing or unterminated string from matching
  // an expected empty text.
  if (code.empty() || !powershell_single_quote(code[0])) return {U"<no string>", code};
  std::u32string value;
  for (std::size_t i = 1; i < code.size(); ++i) {
    if (powershell_single_quote(code[i])) {
      // For example, 'it''s' reads as it's, and the loop moves past both quote characters.
      if (i + 1 < code.size() && powershell_single_quote(code[i + 1])) {
        value += code[++i];
        continue;
      }
      return {value, code.substr(i + 1)};
    }
    value += code[i];
  }
  // The code ran out before any closing quote.
  return {U"<unterminated>", U""};
}

// Decoding to code points makes each multi-byte quote character a single element for the model.
std::u32string decode(std::string_view text) {
  const std::vector<char32_t> points = utf8_decode(text);
  return std::u32string(points.begin(), points.end());
}

TEST(PsQuote, PowerShellReadsBackTheTextAndNothingAfterIt) {
  // The cases include texts that try to close the string and run commands, and curly single quotes
  // that PowerShell also treats as quotes.
  const std::vector<std::string> texts = {
      "",
      "C:\\Users\\kim\\.codex",
      "O'Brien",
      "''",
      "'; Remove-Item -Recurse C:\\ ; '",
      "\xE2\x80\x98; calc; \xE2\x80\x99",             // ‘ ’
      "\xE2\x80\x9A\xE2\x80\x9B'\xE2\x80\x99",        // ‚ ‛ ' ’
      "\xE2\x80\x9C double \xE2\x80\x9D \"quotes\"",  // not single quotes: left alone
      "$(calc) `n $env:PATH @{a=1}",
      "\xE4\xB8\xAD\xE6\x96\x87\\\xE8\xB7\xAF\xE5\xBE\x84 % ^ & |",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string quoted = ps_quote(text);
    // Appending "; next" checks that the string ends exactly where the quoted text does.
    const auto [value, rest] = read_single_quoted(decode(quoted + "; next"));
    EXPECT_EQ(value, decode(text));
    EXPECT_EQ(rest, U"; next");
  }
  EXPECT_EQ(ps_quote("it's"), "'it''s'");
  // Each curly single quote is doubled just like the apostrophe.
  EXPECT_EQ(ps_quote("\xE2\x80\x98x\xE2\x80\x9B"),
            "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9B\xE2\x80\x9B'");
  // A curly double quote is not a single quote and stays as one character.
  EXPECT_EQ(ps_quote("\xE2\x80\x9C"), "'\xE2\x80\x9C'");
}

TEST(PowerShellCommands, TheFixedTextsAndArguments) {
  EXPECT_EQ(powershell_hidden_args("Get-Date"),
            (Argv{"-NoProfile", "-NonInteractive", "-Command", "Get-Date"}));
  EXPECT_EQ(acl_save_command("C:\\u\\.codex", "C:\\u\\.kovra\\fixes\\1-codex_acl_reset\\acl.json"),
            "$t='C:\\u\\.codex'; @(Get-Item -LiteralPath $t -Force)+@(Get-ChildItem -LiteralPath "
            "$t -Recurse -Force) | ForEach-Object { [pscustomobject]@{p=$_.FullName; "
            "s=(Get-Acl -LiteralPath $_.FullName).GetSecurityDescriptorSddlForm('Access')} } | "
            "ConvertTo-Json -Depth 3 | Set-Content -LiteralPath "
            "'C:\\u\\.kovra\\fixes\\1-codex_acl_reset\\acl.json' -Encoding UTF8");
  // The path's apostrophe is doubled the way ps_quote does it.
  EXPECT_EQ(acl_restore_command("C:\\it's\\acl.json"),
            "$list = Get-Content -LiteralPath 'C:\\it''s\\acl.json' -Raw | ConvertFrom-Json; "
            "foreach($e in $list){ if(Test-Path -LiteralPath $e.p){ $a=Get-Acl -LiteralPath $e.p; "
            "$a.SetSecurityDescriptorSddlForm($e.s,'Access'); Set-Acl -LiteralPath $e.p "
            "-AclObject $a } }");
  // The path goes as its own argv entry, so the space needs no quoting.
  EXPECT_EQ(icacls_reset_args("C:\\a b\\.codex"), (Argv{"C:\\a b\\.codex", "/reset", "/T", "/C"}));
  EXPECT_EQ(icacls_grant_args("C:\\a b\\.codex", "kim"),
            (Argv{"C:\\a b\\.codex", "/grant", "kim:(OI)(CI)F", "/C"}));
  EXPECT_EQ(claude_process_query_args(),
            (Argv{"-NoProfile", "-Command",
                  "(Get-Process -Name claude -ErrorAction SilentlyContinue).Path"}));
}

}  // namespace
}  // namespace kovra::doctor
