#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <random>

namespace kovra::platform {
namespace {

using Argv = std::vector<std::string>;

// How the C runtime (and CommandLineToArgvW) splits a command line: the program as the first
// word (quotes group, no escapes), then arguments where 2n backslashes before '"' are n
// backslashes and a quote that opens or closes, 2n+1 are n backslashes and a literal '"', and
// '""' inside quotes is a literal '"'.
Argv runtime_split(std::string_view line) {
  Argv argv;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    program = std::string(line.substr(i + 1, close - i - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  argv.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') ++run, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2 == 1) arg += '"', ++i;
        } else {
          arg.append(run, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    argv.push_back(arg);
  }
  return argv;
}

// Arguments that have broken command lines before: quotes, backslash runs before quotes and at
// the end, cmd.exe's special characters, variables in both syntaxes, PowerShell's quotation
// marks, white space and text beyond ASCII.
const Argv kHostile = {
    "",
    "plain",
    "--version",
    "a b",
    "a\tb",
    "\"",
    "\"\"",
    "a\"b",
    "a\\",
    "a\\\\",
    "a\\\"b",
    "a\\\\\"b",
    "C:\\Program Files\\Kovra\\",
    "\\\\server\\share\\",
    "& calc",
    "a|b",
    "x^y",
    "<in >out",
    "(a)",
    "%PATH%",
    "%",
    "100%",
    "%%cd:~,%",
    "!PATH!",
    "a,b;c=d",
    "\xE2\x80\x98it\xE2\x80\x99s\xE2\x80\x9A\xE2\x80\x9B'",
    "\xE4\xB8\xAD\xE6\x96\x87 \xE8\xB7\xAF\xE5\xBE\x84",
    "\" & calc & \"",
    "\\\" & calc & \\\"",
    "\"\\\"\\\\\" % ^ \" &",
};

TEST(WindowsCommandLine, TheRuntimeReadsBackEveryArgument) {
  const Argv args = kHostile;
  const std::string line = windows_command_line("C:\\Program Files\\Kovra\\kovra.exe", args);
  Argv expected = {"C:\\Program Files\\Kovra\\kovra.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(runtime_split(line), expected) << line;
  for (const std::string& arg : args) {
    EXPECT_EQ(runtime_split("x " + quote_windows_argument(arg)), (Argv{"x", arg})) << arg;
  }
}

TEST(WindowsCommandLine, OnlyArgumentsThatNeedQuotesGetThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"-NoProfile", "-NoProfile"}, {"", "\"\""},
      {"a b", "\"a b\""},           {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""}, {"& 'C:\\x'", "\"& 'C:\\x'\""},
      {"C:\\a\\b", "C:\\a\\b"},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
  EXPECT_EQ(windows_command_line("C:\\w\\icacls.exe", {"C:\\u\\.codex", "/reset", "/T", "/C"}),
            "\"C:\\w\\icacls.exe\" C:\\u\\.codex /reset /T /C");
}

// What cmd.exe makes of the text after /s /c: it drops the outer quotes, expands %...%
// references (only the empty substring of %cd% may appear; anything else would be a variable
// that the caller's text formed), and then takes & | < > ^ ( ) for its own outside quotes.
// Answers the text the batch file is started with, or a description of what went wrong.
std::string as_cmd_reads(const std::string& line) {
  const std::string start = "cmd.exe /e:ON /v:OFF /d /s /c \"";
  if (line.rfind(start, 0) != 0 || line.back() != '"') return "<not a cmd.exe line>";
  const std::string inner = line.substr(start.size(), line.size() - start.size() - 1);
  std::string expanded;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '%') {
      expanded += inner[i];
      continue;
    }
    const std::size_t close = inner.find('%', i + 1);
    if (close == std::string::npos) return "<lone %>";
    const std::string name = inner.substr(i + 1, close - i - 1);
    if (name.empty()) {
      expanded += '%';  // not a variable: the '%' stays and the scan goes on at the next one
    } else if (name == "cd:~,") {
      i = close;  // the empty substring
    } else {
      return "<variable " + name + ">";
    }
  }
  bool quoted = false;
  for (char c : expanded) {
    if (c == '"') quoted = !quoted;
    if (!quoted && std::string_view("&|<>^()!").find(c) != std::string_view::npos) {
      return std::string("<cmd.exe takes ") + c + ">";
    }
  }
  if (quoted) return "<unbalanced quotes>";
  return expanded;
}

TEST(BatchCommandLine, CmdExeRunsTheScriptAndTheRuntimeReadsBackEveryArgument) {
  const std::string script = "C:\\Users\\kim\\AppData\\Roaming\\npm\\claude.cmd";
  // Folder names with '%' (and what cmd.exe takes for its own) in the script's path as well.
  for (const std::string& path : {script, std::string("C:\\t\\a%OS%b\\tool.cmd"),
                                  std::string("C:\\100% & (x)\\%PATH%%\\y.bat")}) {
    for (const std::string& arg : kHostile) {
      SCOPED_TRACE(path + " " + arg);
      auto line = batch_command_line(path, {arg, "--version"});
      ASSERT_TRUE(line) << line.error();
      const std::string read = as_cmd_reads(*line);
      ASSERT_NE(read.front(), '<') << read << " in " << *line;
      EXPECT_EQ(runtime_split(read), (Argv{path, arg, "--version"})) << *line;
    }
  }
  EXPECT_EQ(batch_command_line(script, {"--version"}).value(),
            "cmd.exe /e:ON /v:OFF /d /s /c \"\"" + script + "\" --version\"");
  EXPECT_EQ(batch_command_line("C:\\a b\\x.bat", {"100%", ""}).value(),
            "cmd.exe /e:ON /v:OFF /d /s /c \"\"C:\\a b\\x.bat\" \"100%%cd:~,%\" \"\"\"");
}

TEST(BatchCommandLine, RandomArgumentsSurviveCmdExeAndTheRuntime) {
  // Arguments stitched from the pieces that matter to either reader, in every order.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "0",
                                           " ",
                                           "\t",
                                           "\"",
                                           "\\",
                                           "%",
                                           "^",
                                           "&",
                                           "|",
                                           "<",
                                           ">",
                                           "(",
                                           ")",
                                           "!",
                                           ",",
                                           ";",
                                           "=",
                                           "'",
                                           "cd:~,",
                                           "PATH",
                                           "\xE2\x80\x99",
                                           "\xE4\xB8\xAD"};
  std::mt19937 random(20261214);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(random);
  };
  const std::string script = "C:\\npm\\codex.cmd";
  for (int round = 0; round < 3000; ++round) {
    Argv args(1 + pick(3));
    for (std::string& arg : args) {
      for (std::size_t n = pick(8); n > 0; --n) arg += pieces[pick(pieces.size() - 1)];
    }
    const std::string line = batch_command_line(script, args).value();
    const std::string read = as_cmd_reads(line);
    ASSERT_NE(read.front(), '<') << read << " in " << line;
    Argv expected = {script};
    expected.insert(expected.end(), args.begin(), args.end());
    ASSERT_EQ(runtime_split(read), expected) << line;
    ASSERT_EQ(runtime_split(windows_command_line(script, args)), expected);
  }
}

TEST(BatchCommandLine, LineBreaksAndQuotedScriptsAreRefused) {
  for (const std::string& arg :
       {std::string("a\nb"), std::string("a\rb"), std::string("\n"), std::string("a\0b", 3)}) {
    auto line = batch_command_line("C:\\x.cmd", {"ok", arg});
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "批处理文件的参数里不能有换行");
  }
  EXPECT_EQ(batch_command_line("C:\\x\".cmd", {}).error(), "批处理文件的路径无效");
}

TEST(WindowsLaunch, BatchFilesGoThroughCmdExeAndEverythingElseRunsItself) {
  const std::string cmd = "C:\\Windows\\system32\\cmd.exe";
  for (const char* script : {"C:\\n\\claude.cmd", "C:\\n\\claude.CMD", "C:\\n\\x.Bat"}) {
    auto launch = windows_launch(script, {"--version"}, cmd);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->application, cmd);
    EXPECT_EQ(launch->command_line, batch_command_line(script, {"--version"}).value());
  }
  for (const char* program : {"C:\\n\\claude.exe", "C:\\n\\cmd", "C:\\n\\x.cmd.exe", "C:\\bat"}) {
    auto launch = windows_launch(program, {"--version"}, cmd);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->application, program);
    EXPECT_EQ(launch->command_line, windows_command_line(program, {"--version"}));
  }
  EXPECT_FALSE(windows_launch("C:\\n\\x.cmd", {"a\nb"}, cmd));
}

}  // namespace
}  // namespace kovra::platform
