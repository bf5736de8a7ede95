#include "main/app_context.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "net/endpoints.h"
#include "support/test_support.h"

namespace kovra::shell {
namespace {

const std::filesystem::path kSource = KOVRA_SOURCE_DIR;

TEST(AppContext, EmbedsExactlyThePageFilesAsTheyAreOnDisk) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/index.html", "ui/index.html"},
      {"/app.js", "ui/app.js"},
      {"/style.css", "ui/style.css"},
      {"/logo.svg", "ui/logo.svg"},
  };
  ASSERT_EQ(ui_files().size(), expected.size());
  for (const auto& [path, file] : expected) {
    const EmbeddedFile* embedded = find_ui_file(path);
    ASSERT_NE(embedded, nullptr) << path;
    EXPECT_EQ(embedded->bytes, testing::read_file(kSource / file)) << path;
  }
  EXPECT_EQ(page_api_script(), testing::read_file(kSource / "src/main/page_api.js"));
}

// The window's icon is the logo's rounded dark square: see-through in the corners, the logo's
// #0A0A0A where neither the chevron nor the bar is drawn.
TEST(AppContext, WindowIconIsTheLogoAsRawPixels) {
  const std::string_view icon = window_icon_rgba();
  ASSERT_EQ(icon.size(), std::size_t{kWindowIconSize * kWindowIconSize * 4});
  EXPECT_EQ(icon, testing::read_file(kSource / "icons/32x32.rgba"));
  EXPECT_EQ(build_app_context().window_icon, icon);
  const auto pixel = [&](int x, int y) {
    const auto at = static_cast<std::size_t>((y * kWindowIconSize + x) * 4);
    return std::array<unsigned, 4>{
        static_cast<unsigned char>(icon[at]), static_cast<unsigned char>(icon[at + 1]),
        static_cast<unsigned char>(icon[at + 2]), static_cast<unsigned char>(icon[at + 3])};
  };
  EXPECT_EQ(pixel(0, 0)[3], 0u);
  EXPECT_EQ(pixel(31, 31)[3], 0u);
  EXPECT_EQ(pixel(16, 4), (std::array<unsigned, 4>{0x0A, 0x0A, 0x0A, 0xFF}));
}

TEST(AppContext, ServesThePageForTheRootAndNothingElse) {
  EXPECT_EQ(find_ui_file("/")->path, "/index.html");
  EXPECT_EQ(find_ui_file("")->path, "/index.html");
  EXPECT_EQ(std::string(find_ui_file("/style.css")->mime), "text/css; charset=utf-8");
  EXPECT_EQ(std::string(find_ui_file("/logo.svg")->mime), "image/svg+xml");
  for (const char* path :
       {"/index.htm", "/../ui/app.js", "/ui/app.js", "app.js", "/APP.JS", "/page_api.js"}) {
    EXPECT_EQ(find_ui_file(path), nullptr) << path;
  }
}

TEST(AppContext, IdentityWindowAndPolicy) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.identity.identifier, "com.kovra.connect");
  EXPECT_EQ(context.identity.version, "2.3.0");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Kovra");
  EXPECT_EQ(std::make_pair(context.window.width, context.window.height), std::make_pair(900, 660));
  EXPECT_EQ(std::make_pair(context.window.min_width, context.window.min_height),
            std::make_pair(760, 560));
  EXPECT_EQ(context.csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'none'");
  EXPECT_EQ(context.assets.size(), 4u);
}

// The page compares providers with the service base URL and names its host in several texts;
// it must hold the same value as the back end.
TEST(AppContext, PageKnowsTheServiceTheBackEndUses) {
  const std::string script(find_ui_file("/app.js")->bytes);
  EXPECT_NE(script.find("const SERVICE = '" + net::Endpoints{}.service + "';"), std::string::npos);
  EXPECT_NE(script.find("const IP_GEO = '" + net::Endpoints{}.ip_geo + "';"), std::string::npos);
  EXPECT_NE(script.find("const CLAUDE_SITE = '" + net::Endpoints{}.claude_site + "';"),
            std::string::npos);
}

TEST(AppContext, PageHasNoInlineScript) {
  const std::string page(find_ui_file("/index.html")->bytes);
  std::size_t at = 0;
  int scripts = 0;
  while ((at = page.find("<script", at)) != std::string::npos) {
    const std::size_t end = page.find('>', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(page.substr(at, end - at).find("src="), std::string::npos) << page.substr(at, 80);
    EXPECT_EQ(page.compare(end + 1, 9, "</script>"), 0);
    ++scripts;
    at = end;
  }
  EXPECT_EQ(scripts, 1);
  // No event handler attributes either.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)));
}

}  // namespace
}  // namespace kovra::shell
