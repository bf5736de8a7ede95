/*
 * Checks that the page assets built into the program match the files in ui/ byte for byte, with a
 * MIME type chosen by extension, and that only the root path maps to index.html. It also checks
 * that the window icon is raw RGBA pixels equal to icons/32x32.rgba, that build_app_context gives
 * fixed identity, window sizes and content policy, and that frame.js holds the same service
 * addresses as net::Endpoints. page_files lists ui/ at test time, so a file added on disk but not
 * embedded, or embedded but not on disk, fails the count check.
 */
#include "main/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "net/endpoints.h"
#include "support/test_support.h"

namespace kovra::shell {
namespace {

// The source tree root; the tests read the real ui/, icons/ and src/main files from it, so they
// must run where that tree is present.
const std::filesystem::path kSource = KOVRA_SOURCE_DIR;

// The files of ui/, by name.
std::vector<std::string> page_files() {
  std::vector<std::string> names;
  // Directory order is unspecified, but the tests only compare counts and look each name up, so
  // the order never matters.
  for (const auto& entry : std::filesystem::directory_iterator(kSource / "ui")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(AppContext, EmbedsExactlyThePageFilesAsTheyAreOnDisk) {
  const std::vector<std::string> names = page_files();
  // The floor stops an empty or wrong directory from making the equal-count and per-file checks
  // pass with nothing to check.
  ASSERT_GE(names.size(), 5u);
  // Equal counts together with every disk file being found means the embedded set is exactly the
  // disk set, with no extras.
  ASSERT_EQ(ui_files().size(), names.size());
  const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
  };
  for (const std::string& name : names) {
    // Lookups take a URL path, so the bare file name gets a leading slash.
    const EmbeddedFile* embedded = find_ui_file("/" + name);
    ASSERT_NE(embedded, nullptr) << name;
    EXPECT_EQ(embedded->bytes, testing::read_file(kSource / "ui" / utf8_path(name))) << name;
    const auto type = types.find(utf8_path(name).extension().string());
    // Any ui/ file whose extension is not among the four above fails here, so a new kind of asset
    // needs an entry in this map.
    ASSERT_NE(type, types.end()) << name;
    EXPECT_EQ(std::string(embedded->mime), type->second) << name;
  }
  // page_api.js lives under src/main rather than ui/ and comes from its own accessor; the root
  // test shows it is not served as /page_api.js.
  EXPECT_EQ(page_api_script(), testing::read_file(kSource / "src/main/page_api.js"));
}

// The window's icon is the logo's rounded dark square: see-through in the corners, the logo's
// #0A0A0A where neither the chevron nor the bar is drawn.
TEST(AppContext, WindowIconIsTheLogoAsRawPixels) {
  const std::string_view icon = window_icon_rgba();
  // Row-major, four bytes per pixel and no header: for a side of 32 that is 32*32*4 = 4096 bytes.
  ASSERT_EQ(icon.size(), std::size_t{kWindowIconSize * kWindowIconSize * 4});
  EXPECT_EQ(icon, testing::read_file(kSource / "icons/32x32.rgba"));
  EXPECT_EQ(build_app_context().window_icon, icon);
  const auto pixel = [&](int x, int y) {
    // Offset of pixel (x, y); for (16, 4) with a side of 32 it is (4*32+16)*4 = 576.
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
  // The empty path and "/" both resolve to the page itself.
  EXPECT_EQ(find_ui_file("/")->path, "/index.html");
  EXPECT_EQ(find_ui_file("")->path, "/index.html");
  // Lookup is exact and case-sensitive: no path normalising, no ui/ prefix, no missing leading
  // slash, and scripts kept outside ui/ are not reachable.
  for (const char* path : {"/index.htm", "/../ui/frame.js", "/ui/frame.js", "frame.js", "/FRAME.JS",
                           "/page_api.js", "/app.js"}) {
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
  // connect-src 'none' stops the page from making network requests of its own, so it cannot reach
  // the service addresses it names directly.
  EXPECT_EQ(context.csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'none'");
  EXPECT_EQ(context.assets.size(), page_files().size());
}

// The page compares providers with the service base URL and names its host in several texts;
// it must hold the same value as the back end.
TEST(AppContext, PageKnowsTheServiceTheBackEndUses) {
  const std::string script(find_ui_file("/frame.js")->bytes);
  // The search is for literal text, so each constant must be declared exactly in this
  // single-quoted form for the test to see it.
  EXPECT_NE(script.find("const SERVICE = '" + net::Endpoints{}.service + "';"), std::string::npos);
  EXPECT_NE(script.find("const IP_GEO = '" + net::Endpoints{}.ip_geo + "';"), std::string::npos);
  EXPECT_NE(script.find("const CLAUDE_SITE = '" + net::Endpoints{}.claude_site + "';"),
            std::string::npos);
}

TEST(AppContext, PageHasNoInlineScript) {
  const std::string page(find_ui_file("/index.html")->bytes);
  std::size_t at = 0;
  int scripts = 0;
  // Each pass jumps to the end of one opening tag; every script tag must carry src= and be
  // followed at once by </script>, which leaves no room for an inline body.
  while ((at = page.find("<script", at)) != std::string::npos) {
    const std::size_t end = page.find('>', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(page.substr(at, end - at).find("src="), std::string::npos) << page.substr(at, 80);
    EXPECT_EQ(page.compare(end + 1, 9, "</script>"), 0);
    ++scripts;
    at = end;
  }
  const auto names = page_files();
  // The count of script tags must equal the number of .js files in ui/.
  EXPECT_EQ(scripts, std::count_if(names.begin(), names.end(),
                                   [](const std::string& name) { return name.ends_with(".js"); }));
  // No event handler attributes either.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)));
}

}  // namespace
}  // namespace kovra::shell
