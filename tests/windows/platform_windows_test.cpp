// The Windows side of starting programs: where the system's programs are, command lines as
// the started program reads them, console windows and detached starts. Runs under Wine; the
// programs started are the recording stand-in, never Wine's own powershell.exe or icacls.exe,
// which do nothing and succeed.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/detached.h"
#include "platform/file_system.h"
#include "platform/overrides.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "platform/wide_text.h"
#include "platform/windows_command_line.h"
#include "standins.h"

namespace kovra::platform {
namespace {

using Argv = std::vector<std::string>;
namespace fs = std::filesystem;

fs::path system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length));
}

TEST(SystemPrograms, AreTakenFromTheSystemFoldersNeverFromPath) {
  // A program of the same name early in PATH and in the working folder is not taken.
  testing::WindowsTempDir planted;
  testing::StandIns standins;  // only to have a stand-in file to copy
  for (const wchar_t* name : {L"powershell.exe", L"icacls.exe", L"explorer.exe"}) {
    fs::copy_file(testing::test_program_dir() / L"kovra_standin.exe", planted.path() / name);
  }
  Overrides none = overrides();
  none.windows_programs_dir.reset();
  const Overrides saved = overrides();
  set_overrides(none);
  wchar_t old_path[32768];
  const DWORD old_length = ::GetEnvironmentVariableW(L"PATH", old_path, 32768);
  testing::set_variable(L"PATH", planted.path().wstring());
  const fs::path system = system_folder();
  EXPECT_EQ(system_program("powershell.exe"),
            system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
  EXPECT_EQ(system_program("icacls.exe"), system / L"icacls.exe");
  EXPECT_EQ(system_program("cmd.exe"), system / L"cmd.exe");
  EXPECT_EQ(system_program("explorer.exe")->filename(), L"explorer.exe");
  for (const char* name : {"powershell.exe", "icacls.exe", "explorer.exe", "cmd.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(*system_program(name))) << name;
  }
  EXPECT_EQ(system_program("notepad.exe"), std::nullopt);
  testing::set_variable(L"PATH", std::wstring(old_path, old_length));
  set_overrides(saved);
}

// Arguments that have broken command lines before (see the command-line tests that run on
// every system); here the real CreateProcessW and the real CommandLineToArgvW read them.
const Argv kHostile = {
    "",
    "--version",
    "a b",
    "\"",
    "a\\\"b",
    "a\\",
    "C:\\Program Files\\Kovra\\",
    "& calc",
    "a|b",
    "%PATH%",
    "!PATH!",
    "\xE2\x80\x98it\xE2\x80\x99s\xE2\x80\x9A\xE2\x80\x9B'",
    "\xE4\xB8\xAD\xE6\x96\x87 \xE8\xB7\xAF\xE5\xBE\x84",
    "\" & type nul > pwned & \"",
};

TEST(DetachedStarts, TheProgramReadsEveryArgumentAsItWasMeant) {
  testing::StandIns standins;
  standins.add(L"tool.exe");
  ASSERT_TRUE(start_program(from_wide(standins.path(L"tool.exe").native()), kHostile));
  ASSERT_TRUE(standins.wait_for_calls(1));
  Argv expected = {"tool.exe"};
  expected.insert(expected.end(), kHostile.begin(), kHostile.end());
  EXPECT_EQ(standins.calls().front(), expected);
}

TEST(DetachedStarts, ABatchFileRunsThroughCmdExe) {
  // The npm shims call their program with %*. Wine's cmd.exe expands % where Windows' does not
  // and Wine's CommandLineToArgvW reads "" inside quotes the old way, so only arguments without
  // '"' and '%' are compared here; the others are checked against the rules of both readers in
  // the command-line tests.
  testing::StandIns standins;
  standins.add(L"tool.exe");
  std::ofstream(standins.path(L"shim.cmd"), std::ios::binary) << "@\"%~dp0tool.exe\" %*\r\n";
  const Argv args = {
      "--version", "a b", "a\\",    "& calc",  "a|b",
      "x^y",       "(a)", "!PATH!", "a,b;c=d", "\xE4\xB8\xAD\xE6\x96\x87 \xE8\xB7\xAF",
      ""};
  ASSERT_TRUE(start_program(from_wide(standins.path(L"shim.cmd").native()), args));
  ASSERT_TRUE(standins.wait_for_calls(1));
  Argv expected = {"tool.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(standins.calls().front(), expected);
  EXPECT_FALSE(start_program(from_wide(standins.path(L"shim.cmd").native()), {"a\nb"}));
}

TEST(DetachedStarts, AProgramThatIsNotThereSaysWhy) {
  testing::WindowsTempDir dir;
  auto started = start_program(from_wide((dir.path() / L"missing.exe").native()));
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  // A batch file too, though cmd.exe, which would run it, is there.
  auto batch = try_spawn_detached({from_wide((dir.path() / L"missing.cmd").native())});
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().missing);
  EXPECT_EQ(batch.error().reason, windows_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(Consoles, ANewConsoleRunsPowerShellWithEachArgumentSeparate) {
  testing::StandIns standins;
  standins.add(L"powershell.exe");
  EXPECT_EQ(console_shell(), ConsoleShell::powershell);
  const Argv args = {"-NoExit", "-NoProfile", "-Command",
                     "& 'C:\\Users\\O''Brien\\AppData\\Roaming\\npm\\claude.cmd'"};
  ASSERT_TRUE(open_console(args));
  ASSERT_TRUE(standins.wait_for_calls(1));
  Argv expected = {"powershell.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(standins.calls().front(), expected);

  fs::remove(standins.path(L"powershell.exe"));
  EXPECT_FALSE(open_console(args));
}

TEST(Consoles, ANewConsoleStartsInTheUsersProfileFolder) {
  testing::StandIns standins;
  standins.add(L"powershell.exe");
  testing::WindowsTempDir profile;
  Overrides with = overrides();
  with.profile_dir = profile.path() / L"用户 kim";
  fs::create_directories(*with.profile_dir);
  set_overrides(with);
  const fs::path folder_log = standins.path(L"folder.txt");
  testing::set_variable(L"KOVRA_STANDIN_FOLDER_LOG", folder_log.wstring());
  ASSERT_TRUE(open_console({"-NoExit", "-Command", "claude"}));
  ASSERT_TRUE(standins.wait_for_calls(1));
  std::string folder;
  for (int i = 0; i < 100 && folder.empty(); ++i, ::Sleep(50)) {
    std::ifstream in(folder_log, std::ios::binary);
    std::getline(in, folder);
  }
  EXPECT_TRUE(fs::equivalent(fs::path(to_wide(folder)), *with.profile_dir)) << folder;
}

// Console programs write in the console's code page: GBK on a Chinese system.
TEST(ConsoleText, IsDecodedFromTheCodePageItWasWrittenIn) {
  const struct {
    std::string bytes;
    unsigned code_page;
    std::string text;
  } cases[] = {
      {"\xBE\xDC\xBE\xF8\xB7\xC3\xCE\xCA\xA1\xA3", 936, "拒绝访问。"},
      {"C:\\Users\\\xD5\xC5\xCE\xB0\\", 936, "C:\\Users\\张伟\\"},
      {"Acc\x8As refus\x82.", 437, "Accès refusé."},
      {"\xE4\xB8\xAD", CP_UTF8, "中"},
      {"", 936, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(code_page_text(c.bytes, c.code_page), c.text) << c.text;
  // What the system's console programs print here is read in this system's console code page.
  EXPECT_EQ(console_output_text("\xBE\xDC\xBE\xF8"),
            code_page_text("\xBE\xDC\xBE\xF8", ::GetOEMCP()));
}

// The folder helpers answer in the system's own words (FormatMessageW), as the C runtime's
// English texts would not be on a Chinese system.
TEST(Folders, AreMadeAndRemovedWithTheSystemsOwnErrors) {
  testing::WindowsTempDir dir;
  ASSERT_TRUE(create_folders(dir.path() / L"a" / L"b" / L"c\\"));
  EXPECT_EQ(entry_kind(dir.path() / L"a" / L"b" / L"c"), EntryKind::folder);
  ASSERT_TRUE(create_folders(dir.path() / L"a"));

  std::ofstream(dir.path() / L"plain") << "x";
  const fs::path below = dir.path() / L"plain" / L"sub";
  const BOOL made = ::CreateDirectoryW(below.c_str(), nullptr);
  ASSERT_FALSE(made);
  const std::string expected = windows_error_text(::GetLastError());
  EXPECT_EQ(create_folders(below / L"deeper").error(), expected);
  EXPECT_EQ(create_folders(dir.path() / L"plain").error(),
            windows_error_text(ERROR_ALREADY_EXISTS));

  EXPECT_TRUE(remove_entry(dir.path() / L"missing"));
  EXPECT_EQ(remove_entry(dir.path() / L"a").error(), windows_error_text(ERROR_DIR_NOT_EMPTY));
  ASSERT_TRUE(remove_entry(dir.path() / L"plain"));
  EXPECT_EQ(entry_kind(dir.path() / L"plain"), EntryKind::missing);
}

}  // namespace
}  // namespace kovra::platform
