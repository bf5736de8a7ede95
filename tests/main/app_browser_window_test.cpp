#include "main/app_browser_window.h"

#include <gtest/gtest.h>

#include <map>

namespace kovra::shell {
namespace {

using namespace std::chrono_literals;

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
  const auto args =
      app_window_arguments("http://127.0.0.1:5/?key=abc", app_window_profile("/data/.kovra"),
                           WindowSpec{}, platform::ScreenArea{0, 0, 1920, 1040});
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "--app=http://127.0.0.1:5/?key=abc");
  EXPECT_EQ(args[1],
            "--user-data-dir=" + (std::filesystem::path("/data/.kovra") / "EdgeProfile").string());
  EXPECT_EQ(args[2], "--window-size=900,660");
  EXPECT_EQ(args[3], "--window-position=510,190");
  for (const auto& arg : args) EXPECT_EQ(arg.rfind("--", 0), 0u) << arg;
}

TEST(AppBrowserWindow, APositionOnlyWhereTheWorkAreaIsKnownAndTheWindowCentred) {
  WindowSpec fixed;
  fixed.centred = false;
  const platform::ScreenArea area{0, 0, 1920, 1040};
  for (const auto& [spec, work_area] :
       std::vector<std::pair<WindowSpec, std::optional<platform::ScreenArea>>>{
           {WindowSpec{}, std::nullopt}, {fixed, area}}) {
    for (const auto& arg : app_window_arguments("http://127.0.0.1:5/", "/p", spec, work_area)) {
      EXPECT_NE(arg.rfind("--window-position=", 0), 0u) << arg;
    }
  }
}

TEST(AppBrowserWindow, TheWindowIsCentredInTheWorkArea) {
  struct Case {
    platform::ScreenArea area;
    std::pair<int, int> corner;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1024, 768}, {62, 54}},
      // A taskbar at the top or left moves the area's corner; a second screen left of the
      // primary one does not matter, the primary one's area is given.
      {{0, 40, 1920, 1040}, {510, 230}},
      {{-1280, 0, 1280, 1024}, {-1090, 182}},
      // Smaller than the window: the title bar stays on the screen.
      {{0, 0, 800, 600}, {0, 0}},
      {{100, 0, 1000, 600}, {150, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(centred_in(c.area, 900, 660), c.corner) << c.area.left << "," << c.area.top;
  }
}

// A window's life as a list of looks: seconds after the start, open event streams, the state
// of the browser process the program started, and the verdict expected.
struct Look {
  double at;
  int streams;
  WindowLife::Browser browser;
  WindowLife::Verdict verdict;
};

using enum WindowLife::Browser;
using enum WindowLife::Verdict;

void follow(const char* what, const std::vector<Look>& looks) {
  const auto start = WindowLife::Clock::time_point{} + 1h;
  WindowLife life(start);
  for (const Look& look : looks) {
    const auto now = start + std::chrono::duration_cast<WindowLife::Clock::duration>(
                                 std::chrono::duration<double>(look.at));
    EXPECT_EQ(life.look(now, look.streams, look.browser), look.verdict)
        << what << ", at " << look.at << " s";
  }
}

TEST(WindowLife, TheProgramLivesAsLongAsTheWindowTheUserSees) {
  const std::vector<std::pair<const char*, std::vector<Look>>> lives = {
      {"Edge's own window, closed",
       {{0, 0, running, open},
        {3, 1, running, open},
        {6, 1, running, open},
        // The server still counts the stream of a page just closed.
        {8, 1, ended, closed}}},
      {"Edge's own window whose stream is gone for minutes",
       {{3, 1, running, open},
        {5, 1, running, open},
        {6, 0, running, open},
        {300, 0, running, open},
        {301, 0, ended, closed}}},
      {"handed to an Edge already running: the process that was started ends at once",
       {{0.3, 0, ended, open},
        {2, 1, ended, open},
        {600, 1, ended, open},
        {604, 0, ended, open},
        {609, 0, ended, open},
        {610, 0, ended, closed}}},
      {"handed over just as the other Edge showed the page",
       {{1, 1, running, open}, {1.5, 1, ended, open}, {30, 1, ended, open}}},
      {"the default browser: a reload, and one that takes a while, reconnect",
       {{5, 1, none, open},
        {10, 0, none, open},
        {14, 0, none, open},
        {14.5, 1, none, open},
        {23, 1, none, open},
        {30, 0, none, open},
        {32, 1, none, open},
        {41, 0, none, open},
        {42, 0, none, closed}}},
      {"no browser shows the page",
       {{1, 0, none, open}, {59, 0, none, open}, {60, 0, none, never_shown}}},
      {"Edge runs but never loads the page",
       {{1, 0, running, open}, {59, 0, running, open}, {60, 0, running, never_shown}}},
      {"Edge ends without showing anything", {{1, 0, ended, open}, {60, 0, ended, never_shown}}},
      // The message that no page has shown is up by then; a page that shows is the window.
      {"the default browser shows the page after the minute",
       {{60, 0, none, never_shown},
        {75, 0, none, never_shown},
        {75.5, 1, none, open},
        {200, 1, none, open},
        {201, 0, none, open},
        {211, 0, none, closed}}},
      {"Edge loads the page after the minute",
       {{60, 0, running, never_shown},
        {70, 1, running, open},
        {72, 1, running, open},
        {300, 0, running, open},
        {301, 0, ended, closed}}},
  };
  for (const auto& [what, looks] : lives) follow(what, looks);
}

TEST(WindowLife, ALaterStartsReopenGivesThePageItsMinuteAgain) {
  const auto start = WindowLife::Clock::time_point{} + 1h;
  WindowLife life(start);
  EXPECT_EQ(life.look(start + 5s, 1, none), open);
  EXPECT_TRUE(life.showing());
  EXPECT_EQ(life.look(start + 12s, 0, none), open);
  EXPECT_FALSE(life.showing());
  // The page is gone; a later start opens it again, and the old page's grace no longer counts.
  life.opened(start + 30s);
  EXPECT_EQ(life.look(start + 60s, 0, none), open);
  EXPECT_EQ(life.look(start + 89s, 0, none), open);
  EXPECT_EQ(life.look(start + 90s, 0, none), never_shown);

  // A later start after the minute, while the message says no page has shown: the page has its
  // minute again.
  WindowLife late(start);
  EXPECT_EQ(late.look(start + 60s, 0, none), never_shown);
  late.opened(start + 70s);
  EXPECT_EQ(late.look(start + 71s, 0, none), open);
  EXPECT_FALSE(late.showing());
  EXPECT_EQ(late.look(start + 129s, 0, none), open);
  EXPECT_EQ(late.look(start + 130s, 0, none), never_shown);

  // A process that was the window before a re-open has to prove itself again.
  WindowLife again(start);
  EXPECT_EQ(again.look(start + 1s, 1, running), open);
  EXPECT_EQ(again.look(start + 4s, 1, running), open);
  EXPECT_TRUE(again.showing());
  again.opened(start + 10s);
  EXPECT_EQ(again.look(start + 11s, 1, ended), open);
}

}  // namespace
}  // namespace kovra::shell
