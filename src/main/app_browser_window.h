// The window on a system without an embedded web view: the page server's start address shown
// by Edge in app mode, in a profile folder of the program's own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/app_context.h"

namespace kovra::shell {

// Where an installed Edge lives when App Paths does not say: under ProgramFiles(x86),
// ProgramFiles and LOCALAPPDATA (a per-user install), in this order; `env` reads a variable.
std::vector<std::filesystem::path> edge_install_places(
    const std::function<std::optional<std::string>(const std::string&)>& env);

// Edge's arguments for the program's window: the page as an app window of the window's size in
// a profile of its own (so it never joins the user's browser session, and its one browser
// process is the window's), without first-run pages, prompts, extensions or sync.
std::vector<std::string> app_window_arguments(const std::string& url,
                                              const std::filesystem::path& profile,
                                              const WindowSpec& window);

// The profile folder below the program's data folder.
std::filesystem::path app_window_profile(const std::filesystem::path& data_dir);

}  // namespace kovra::shell
