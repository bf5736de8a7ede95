/*
 * Tests the doctor's search for command-line tools and their versions: splitting search-path lists
 * by Windows or POSIX rules, trimming stored path values and expanding their %NAME% references,
 * looking a name up folder by folder with each system's executable rules, and finding tools, Git
 * Bash and the newest Codex build under a throwaway home. ToolSearchTest gives the lookup tests a
 * PATH naming only the home's bin folder and clears both Program Files variables, so only what a
 * test writes can be found. The version tests run small scripts and check which word of their
 * output is taken.
 */
#include "doctor/tool_detection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::executable_name;
using testing::fake_tool_file_name;
using testing::ScopedEnv;
using testing::search_path;
using testing::TempDir;
using testing::TestHome;
using testing::write_fake_tool;
using testing::write_file;
using testing::write_script;

TEST(PathListTest, SplitsByEachSystemsRules) {
  struct Case {
    const char* text;
    const platform::ExecutableRules* rules;
    std::vector<std::string> entries;
  };
  const auto& win = platform::kWindowsExecutableRules;
  const auto& posix = platform::kPosixExecutableRules;
  // Windows rules split on ';' but a double-quoted stretch is one entry with its quotes removed,
  // an unclosed quote runs to the end, and empty entries, a trailing one included, are kept; POSIX
  // rules split on ':' and keep quotes as text. Empty text still yields one empty entry.
  const std::vector<Case> cases = {
      {R"(C:\a;;"C:\Program Files\x;y";C:\b)",
       &win,
       {R"(C:\a)", "", R"(C:\Program Files\x;y)", R"(C:\b)"}},
      {R"(C:\a;)", &win, {R"(C:\a)", ""}},
      {R"("C:\unclosed;C:\b)", &win, {R"(C:\unclosed;C:\b)"}},
      {"/usr/bin::/opt/\"q\":/x", &posix, {"/usr/bin", "", "/opt/\"q\"", "/x"}},
      {"", &posix, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_path_list(c.text, *c.rules), c.entries);
  }
}

TEST(PathListTest, StoredValuesAreSplitTrimmedAndExpanded) {
  // Unlike split_path_list, stored values drop empty and blank entries, trim the spaces around
  // each one and keep double quotes as text.
  EXPECT_EQ(split_stored_path(R"( C:\a ;;  ; "C:\b";)", ';'),
            (std::vector<std::string>{R"(C:\a)", R"("C:\b")"}));
  EXPECT_EQ(split_stored_path("/a: /b :", ':'), (std::vector<std::string>{"/a", "/b"}));

  // LOCALAPPDATA has a value, EMPTY an empty one, BAD the single byte 0xff, and any other name
  // gets nullopt, as an unset variable would.
  const auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return R"(C:\Users\u\AppData\Local)";
    if (name == "EMPTY") return "";
    if (name == "BAD") return std::string("\xff");
    return std::nullopt;
  };
  struct Case {
    const char* text;
    const char* expanded;
  };
  // Only set names are replaced; an unset reference stays as written and its closing '%' does not
  // open another, so in "%UNSET%LOCALAPPDATA%" the tail is never expanded. An empty value removes
  // the reference, BAD's value is not used, a lone '%' is plain text, and adjacent references
  // expand one after the other.
  const std::vector<Case> cases = {
      {R"(%LOCALAPPDATA%\Programs\x)", R"(C:\Users\u\AppData\Local\Programs\x)"},
      {R"(%UNSET%\bin)", R"(%UNSET%\bin)"},
      {"%UNSET%LOCALAPPDATA%", "%UNSET%LOCALAPPDATA%"},
      {"a%EMPTY%b", "ab"},
      {"%BAD%", "%BAD%"},
      {"50% off", "50% off"},
      {"%LOCALAPPDATA%%LOCALAPPDATA%", R"(C:\Users\u\AppData\LocalC:\Users\u\AppData\Local)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_percent_references(c.text, lookup), c.expanded);
  }
}

// Folders are tried in list order and a missing one is skipped; within a folder extensions go in
// the rules' order, so git.exe beats git.cmd, yet node.cmd in "two" beats node.exe in the later
// "three".
TEST(FindInDirsTest, TriesFoldersInOrderAndExtensionsInOrderWithinAFolder) {
  TempDir dir;
  const auto& win = platform::kWindowsExecutableRules;
  write_file(dir / "one" / "git.cmd", "");
  write_file(dir / "one" / "git.exe", "");
  write_file(dir / "two" / "node.cmd", "");
  write_file(dir / "three" / "node.exe", "");
  fs::create_directories(dir / "one" / "claude.exe");  // a folder is not a file
  const std::vector<fs::path> dirs = {dir / "missing", dir / "one", dir / "two", dir / "three"};
  EXPECT_EQ(find_in_dirs("git", dirs, win), dir / "one" / "git.exe");
  EXPECT_EQ(find_in_dirs("node", dirs, win), dir / "two" / "node.cmd");
  EXPECT_EQ(find_in_dirs("claude", dirs, win), std::nullopt);
  // The name is used as given: here no folder holds "Git"; Windows's own file names ignore
  // case, so there the file git.exe answers to the path that keeps the given name.
#ifdef _WIN32
  EXPECT_EQ(find_in_dirs("Git", dirs, win), dir / "one" / "Git.exe");
#else
  EXPECT_EQ(find_in_dirs("Git", dirs, win), std::nullopt);
#endif

  // Nothing is found relative to the working directory.
  const fs::path before = fs::current_path();
  // With the working directory at the temp folder, each of these relative entries leads to
  // one/git.exe, so getting nullopt shows that relative entries are passed over.
  fs::current_path(dir.path());
  EXPECT_EQ(find_in_dirs("git", {"", ".", "one", "%UNSET%/../one"}, win), std::nullopt);
  // Relative entries are skipped rather than ending the search: the absolute folder after them
  // still answers.
  EXPECT_EQ(find_in_dirs("git", {"", "one", dir / "one"}, win), dir / "one" / "git.exe");
  // EXPECT_EQ does not return on failure, so the working directory is always put back for the
  // tests that follow.
  fs::current_path(before);

  // This system's own rules: on Windows the extensions, and a bare name never counts; here the
  // bare name, and only with an execute bit.
#ifdef _WIN32
  write_file(dir / "one" / "codex", "");
  write_file(dir / "two" / "codex.bat", "");
  // The two-argument form uses this system's rules: the bare codex in "one" is passed over for
  // codex.bat in "two".
  EXPECT_EQ(find_in_dirs("codex", dirs), dir / "two" / "codex.bat");
#else
  write_file(dir / "one" / "codex", "");
  write_script(dir / "two" / "codex", "exit 0");
  // write_file leaves codex in "one" without the execute bit, so the script in "two" is the
  // answer.
  EXPECT_EQ(find_in_dirs("codex", dirs), dir / "two" / "codex");
#endif
}

class ToolSearchTest : public ::testing::Test {
 protected:
  // PATH names only the home's bin folder and both Program Files variables are unset, so tools and
  // installers of the real machine cannot be found.
  ToolSearchTest()
      : path_("PATH", path_utf8(home_ / "bin")),
        program_files_("ProgramFiles", std::nullopt),
        program_files_x86_("ProgramFiles(x86)", std::nullopt) {}
  // Declared before path_ so it is constructed first; path_'s initializer reads home_ / "bin".
  TestHome home_;
  ScopedEnv path_, program_files_, program_files_x86_;
};

TEST_F(ToolSearchTest, FindsToolsThroughTheStoredSearchPathsAndTheInstallersFolders) {
  // With only the empty bin folder on PATH nothing is found yet.
  EXPECT_EQ(find_tool("claude"), std::nullopt);
  // A folder only the user's stored search path names, through a reference.
  ScopedEnv tools("KOVRA_TEST_TOOLS", path_utf8(home_ / "tools"));
  write_file(home_ / ".platform" / "environment.d" / "50-path.conf",
             "PATH=" + search_path({"%KOVRA_TEST_TOOLS%/user", "%UNSET_VARIABLE%/x"}) + "\n");
  // This second stored file's folders come after the first file's in the search order.
  write_file(home_ / ".platform" / "environment",
             "PATH=" + search_path({"/machine/a", "/machine/b"}) + "\n");
  const fs::path claude = write_fake_tool(home_ / "tools" / "user", "claude", {.out = "1.0.0"});
  EXPECT_EQ(find_tool("claude"), claude);
  // Order: PATH's entries, then the first stored file's, expanded where the variable is set, then
  // the second's; the unset reference stays literal rather than being dropped.
  EXPECT_EQ(registry_path_dirs(),
            (std::vector<fs::path>{home_ / "bin", home_ / "tools" / "user", "%UNSET_VARIABLE%/x",
                                   "/machine/a", "/machine/b"}));

  // The profile folder's own bin folders, whatever the program's home override says.
  TempDir elsewhere;
  // KOVRA_HOME points elsewhere, yet the tools in the test home's .local/bin and .npm-global/bin
  // are found, so those folders come from the home itself.
  ScopedEnv moved("KOVRA_HOME", path_utf8(elsewhere.path()));
  const fs::path codex = write_fake_tool(home_ / ".local" / "bin", "codex", {.out = "0.1.0"});
  const fs::path node = write_fake_tool(home_ / ".npm-global" / "bin", "node", {.out = "v20.0.0"});
  EXPECT_EQ(find_tool("codex"), codex);
  EXPECT_EQ(find_tool("node"), node);

  // The raw Windows variables add their folders when set.
  ScopedEnv program_files("ProgramFiles", path_utf8(home_ / "pf"));
  // Once ProgramFiles is set, its Git/cmd folder joins the search.
  const fs::path git = write_fake_tool(home_ / "pf" / "Git" / "cmd", "git", {.out = "git"});
  EXPECT_EQ(find_tool("git"), git);
}

TEST_F(ToolSearchTest, GitBashLiesBesideTheFoundGitElseInTheUsualFolders) {
  const fs::path bash = utf8_path(executable_name("bash"));
  // Nothing on PATH and LOCALAPPDATA unset: no Git Bash.
  EXPECT_EQ(find_git_bash(), std::nullopt);
  ScopedEnv local("LOCALAPPDATA", path_utf8(home_ / "local"));
  write_file(home_ / "local" / "Programs" / "Git" / "bin" / bash, "");
  // With LOCALAPPDATA set, its Programs/Git/bin folder is searched.
  EXPECT_EQ(find_git_bash(), home_ / "local" / "Programs" / "Git" / "bin" / bash);

  ScopedEnv path("PATH", path_utf8(home_ / "Git" / "cmd"));
  write_fake_tool(home_ / "Git" / "cmd", "git", {.out = "git"});
  write_file(home_ / "Git" / "bin" / bash, "");
  // Both bash files now exist; a git found on PATH in Git/cmd makes the bash in the sibling bin
  // folder win over the LOCALAPPDATA one.
  EXPECT_EQ(find_git_bash(), home_ / "Git" / "bin" / bash);
}

TEST_F(ToolSearchTest, TheNewestCodexOfTheVersionFoldersWins) {
  const fs::path codex = utf8_path(executable_name("codex"));
  ScopedEnv local("LOCALAPPDATA", path_utf8(home_ / "local"));
  EXPECT_EQ(latest_codex_bin(), std::nullopt);
  // Each subfolder of this bin folder is a version; only those holding a codex file count.
  const fs::path bin = home_ / "local" / "OpenAI" / "Codex" / "bin";
  const auto set_time = [](const fs::path& file, int seconds_ago) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  };
  write_file(bin / "1.0" / codex, "");
  write_file(bin / "2.0" / codex, "");
  write_file(bin / "3.0" / "other", "");
  write_file(bin / "loose-file", "");
  set_time(bin / "1.0" / codex, 10);
  set_time(bin / "2.0" / codex, 100);
  // 3.0 holds no codex and loose-file is not a folder, so two candidates remain.
  EXPECT_EQ(codex_bin_candidates(bin).size(), 2u);
  // The newest write time wins, not the greater folder name: 1.0 was written 10 s ago, 2.0 100 s
  // ago.
  EXPECT_EQ(latest_codex_bin(), bin / "1.0" / codex);

  // Same time: the greater path.
  fs::last_write_time(bin / "2.0" / codex, fs::last_write_time(bin / "1.0" / codex));
  // With equal times the greater path, 2.0, is chosen.
  EXPECT_EQ(latest_codex_bin(), bin / "2.0" / codex);
}

TEST(VersionTest, ReadsTheFirstWordThatLooksLikeAVersion) {
  struct Case {
    const char* output;
    std::optional<std::string> version;
  };
  // As the cases show, a word counts when, after any leading 'v's, it starts with a digit and has
  // a dot: in "tool 12 build\t3.4" the 12 is passed over for 3.4. Only the first line is read;
  // with no such word there the trimmed first line itself is returned, and empty output gives
  // nullopt.
  const std::vector<Case> cases = {
      {"2.1.3 (Claude Code)", "2.1.3"},
      {"codex-cli 0.46.0", "0.46.0"},
      {"git version 2.43.0.windows.1", "2.43.0.windows.1"},
      {"v20.11.1", "20.11.1"},
      {"vv1.2", "1.2"},
      {"tool 12 build\t3.4\nv9.9.9", "3.4"},
      {"  some tool without a number  \r\nv1.0", "some tool without a number"},
      {"v 1", "v 1"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(version_from_output(c.output), c.version);
  }
}

TEST(VersionTest, AsksTheToolWithVersionAndReadsEitherStream) {
  TempDir temp;
  // A folder name that is not ASCII and has a space, and one that cmd.exe would expand.
  for (const char* folder : {"工具 箱", "a%OS%b"}) {
    SCOPED_TRACE(folder);
    const fs::path dir = temp.path() / utf8_path(folder);
    // A tool that answers only the single argument --version, one that answers on standard
    // error, one that says nothing and one that fails with a complaint, as scripts of this
    // system.
#ifdef _WIN32
    const std::pair<const char*, const char*> scripts[] = {
        {"claude.cmd",
         "@echo off\r\nif \"%~1\"==\"--version\" if \"%~2\"==\"\" echo 2.1.3 ^(Claude Code^)\r\n"},
        {"quiet.cmd", "@echo off\r\necho tool v0.9.1>&2\r\n"},
        {"silent.cmd", "@exit /b 0\r\n"},
        {"broken.cmd", "@echo off\r\necho not recognized 1.2.3>&2\r\nexit /b 9009\r\n"},
    };
    for (const auto& [name, body] : scripts) write_file(dir / name, body);
#else
    write_script(dir / "claude",
                 "[ \"$1\" = --version ] && [ $# -eq 1 ] && echo '2.1.3 (Claude Code)'");
    write_script(dir / "quiet", "echo 'tool v0.9.1' >&2");
    write_script(dir / "silent", "exit 0");
    write_script(dir / "broken", "echo 'not found 1.2.3' >&2; exit 127");
#endif
    // claude answers only when --version is its one argument, so this shows cli_version passes
    // exactly that.
    EXPECT_EQ(cli_version(dir / utf8_path(fake_tool_file_name("claude"))), "2.1.3");
    // quiet prints only on standard error, and its "v0.9.1" is read as 0.9.1.
    EXPECT_EQ(cli_version(dir / utf8_path(fake_tool_file_name("quiet"))), "0.9.1");
    // A tool that exits cleanly but prints nothing gives nullopt.
    EXPECT_EQ(cli_version(dir / utf8_path(fake_tool_file_name("silent"))), std::nullopt);
    // What a failed run prints is a complaint, never the version.
    EXPECT_EQ(cli_version(dir / utf8_path(fake_tool_file_name("broken"))), std::nullopt);
    // A file that does not exist gives nullopt.
    EXPECT_EQ(cli_version(dir / utf8_path(fake_tool_file_name("missing"))), std::nullopt);
  }
  // An absent path gives nullopt too.
  EXPECT_EQ(cli_version(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace kovra::doctor
