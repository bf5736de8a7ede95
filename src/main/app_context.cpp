/*
 * Builds the window's fixed context and finds embedded page files by path. The policy string ends
 * with the connect sources, so passing 'none' lets the page connect nowhere.
 */
#include "main/app_context.h"

namespace kovra::shell {

std::string page_csp(std::string_view connect_sources) {
  std::string csp =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ";
  csp += connect_sources;
  return csp;
}

AppContext build_app_context() {
  AppContext context;
  context.csp = page_csp("'none'");
  context.assets = ui_files();
  context.page_api = page_api_script();
  context.window_icon = window_icon_rgba();
  return context;
}

const EmbeddedFile* find_ui_file(std::string_view path) {
  // An empty path or the root maps to the page itself.
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedFile& file : ui_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace kovra::shell
