#include "support/test_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "support/test_support.h"

namespace kovra::testing {

namespace fs = std::filesystem;

namespace {

// The text as one shell word.
std::string shell_quoted(std::string_view text) {
  // Wraps the text in single quotes and turns each quote inside it into '\'' (close, escaped
  // quote, reopen), so it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

fs::path write_fake_tool(const fs::path& folder, std::string_view name, const FakeTool& tool) {
  std::string body;
  // printf '%s\n' prints the text as it stands, even when it starts with '-' or holds backslashes.
  if (!tool.out.empty()) body += "printf '%s\\n' " + shell_quoted(tool.out) + "\n";
  if (!tool.err.empty()) body += "printf '%s\\n' " + shell_quoted(tool.err) + " >&2\n";
  // exec turns the script's own process into the sleep, so ending that process ends the hang; 60
  // seconds bounds it.
  body += tool.hangs ? "exec /bin/sleep 60" : "exit 0";
  const fs::path path = folder / fake_tool_file_name(name);
  write_script(path, body);
  return path;
}

std::string fake_tool_file_name(std::string_view name) { return std::string(name); }

fs::path write_fake_program(const fs::path& folder, std::string_view name, const FakeTool& tool) {
  return write_fake_tool(folder, name, tool);
}

std::string executable_name(std::string_view name) { return std::string(name); }

std::string search_path(const std::vector<fs::path>& folders) {
  std::string value;
  for (const fs::path& folder : folders) {
    // The separator goes only between entries: {"/a", "/b"} gives "/a:/b", and an empty list gives
    // "".
    if (!value.empty()) value += ':';
    value += folder.string();
  }
  return value;
}

std::string file_not_found_text() { return "No such file or directory"; }

std::string folder_not_empty_text() { return "Directory not empty"; }

std::string make_folder_error_text(const fs::path& path) {
  // Really tries the mkdir; on success the folder now exists and "<made>" stands in place of an
  // error text. errno is read straight after the failed call.
  if (::mkdir(path.c_str(), 0777) == 0) return "<made>";
  return std::strerror(errno);
}

unsigned shown_file_bits(unsigned bits) { return bits; }

unsigned shown_folder_bits(unsigned bits) { return bits; }

bool running_under_wine() { return false; }

bool mount_small_private_folder(const fs::path& folder, std::size_t bytes) {
  // The mount must not reach the machine's own mount table: a namespace of this process's
  // own, with nothing shared back.
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Makes every mount under / private in the new namespace, so the tmpfs below does not propagate
  // back to the shared mounts outside.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string size = "size=" + std::to_string(bytes);
  // tmpfs caps its contents at the size option, e.g. bytes 4096 gives "size=4096".
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

}  // namespace kovra::testing
