#include "platform/windows_command_line.h"

#include "base/text.h"

namespace kovra::platform {

namespace {

// Appends the text for a quoted stretch: backslashes are literal unless a '"' follows them (or
// the closing quote does), so those runs are doubled; the quote itself is written as `quote`.
void append_quoted_body(std::string& line, std::string_view text, std::string_view quote,
                        std::string_view percent) {
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      line += c;
      continue;
    }
    if (c == '"') {
      line.append(backslashes, '\\');
      line += quote;
    } else if (c == '%') {
      line += percent;
    } else {
      line += c;
    }
    backslashes = 0;
  }
  line.append(backslashes, '\\');  // before the closing quote
}

// A '%' for cmd.exe: the '%' stays, followed by an empty substring expansion of %cd%, so that
// no variable name can be formed across it.
constexpr std::string_view kEscapedPercent = "%%cd:~,%";

bool batch_safe_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./\\:+").find(c) != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string line = "\"";
  append_quoted_body(line, argument, "\\\"", "%");
  line += '"';
  return line;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

bool is_batch_file(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view extension = path.substr(path.size() - 4);
  return equal_ignoring_ascii_case(extension, ".cmd") ||
         equal_ignoring_ascii_case(extension, ".bat");
}

Result<std::string> batch_command_line(std::string_view script,
                                       const std::vector<std::string>& args) {
  if (script.find_first_of("\"\r\n") != std::string_view::npos ||
      script.find('\0') != std::string_view::npos) {
    return fail("批处理文件的路径无效");
  }
  // The script's own path is read by cmd.exe too: a '%' in a folder name is escaped as in the
  // arguments, or `a%OS%b` would become the value of OS.
  std::string line = "cmd.exe /e:ON /v:OFF /d /s /c \"\"";
  append_quoted_body(line, script, "\"\"", kEscapedPercent);
  line += '"';
  for (const std::string& arg : args) {
    if (arg.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("批处理文件的参数里不能有换行");
    }
    line += ' ';
    // A final backslash stays inside quotes: a script that quotes "%1" itself would otherwise
    // see it escape its closing quote.
    bool plain = !arg.empty() && arg.back() != '\\';
    for (char c : arg) plain = plain && batch_safe_character(c);
    if (plain) {
      line += arg;
      continue;
    }
    line += '"';
    append_quoted_body(line, arg, "\"\"", kEscapedPercent);
    line += '"';
  }
  line += '"';
  return line;
}

Result<WindowsLaunch> windows_launch(std::string_view program, const std::vector<std::string>& args,
                                     std::string_view cmd_exe) {
  if (is_batch_file(program)) {
    // The line first: leaving a statement expression in the middle of a braced
    // initialiser would skip destroying the members already built.
    std::string line = TRY(batch_command_line(program, args));
    return WindowsLaunch{std::string(cmd_exe), std::move(line)};
  }
  return WindowsLaunch{std::string(program), windows_command_line(program, args)};
}

}  // namespace kovra::platform
