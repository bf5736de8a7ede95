#include "main/app_browser_window.h"

#include <gtest/gtest.h>

#include <map>

namespace kovra::shell {
namespace {

TEST(AppBrowserWindow, EdgeIsLookedForInTheUsualPlacesInOrder) {
  const std::map<std::string, std::string> vars = {
      {"ProgramFiles(x86)", "C:\\PF86"}, {"ProgramFiles", ""}, {"LOCALAPPDATA", "C:\\L"}};
  const auto places =
      edge_install_places([&](const std::string& name) -> std::optional<std::string> {
        const auto found = vars.find(name);
        if (found == vars.end()) return std::nullopt;
        return found->second;
      });
  const auto tail = std::filesystem::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
  EXPECT_EQ(places, (std::vector<std::filesystem::path>{std::filesystem::path("C:\\PF86") / tail,
                                                        std::filesystem::path("C:\\L") / tail}));
}

TEST(AppBrowserWindow, ArgumentsShowThePageAsAnAppInItsOwnProfile) {
  const auto args = app_window_arguments("http://127.0.0.1:5/?key=abc",
                                         app_window_profile("/data/.kovra"), WindowSpec{});
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[0], "--app=http://127.0.0.1:5/?key=abc");
  EXPECT_EQ(args[1],
            "--user-data-dir=" + (std::filesystem::path("/data/.kovra") / "EdgeProfile").string());
  EXPECT_EQ(args[2], "--window-size=900,660");
  for (const auto& arg : args) EXPECT_EQ(arg.rfind("--", 0), 0u) << arg;
}

}  // namespace
}  // namespace kovra::shell
