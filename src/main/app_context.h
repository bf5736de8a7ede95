// The fixed description of the application that the window shell needs: identity, the one
// window, the page's content security policy and the embedded front end. Built once at start.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kovra::shell {

struct EmbeddedFile {
  std::string_view path;  // as the page asks for it: "/index.html"
  std::string_view mime;
  std::string_view bytes;
};

// The four files of the page, compiled into the program.
std::span<const EmbeddedFile> ui_files();
// The script that gives the page its global object (command call, events, link opener); the
// window and the test bridge inject the same text.
std::string_view page_api_script();
// The window's default icon: 32 by 32 pixels, four bytes each (red, green, blue, alpha), rows top
// down; drawn from the logo by scripts/make-icons.
std::string_view window_icon_rgba();
inline constexpr int kWindowIconSize = 32;

struct Identity {
  std::string_view product = "Kovra";
  std::string_view version = "2.3.0";
  std::string_view identifier = "com.kovra.connect";
  std::string_view description = "Kovra: one-click Claude Code / Codex setup";
  std::string_view package = "kovra";
};

struct WindowSpec {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "Kovra";
  int width = 900;
  int height = 660;
  int min_width = 760;
  int min_height = 560;
  bool centred = true;
  bool resizable = true;
};

struct AppContext {
  Identity identity;
  WindowSpec window;
  // The page's policy as the window serves it.
  std::string csp;
  std::span<const EmbeddedFile> assets;
  std::string_view page_api;
  std::string_view window_icon;  // see window_icon_rgba()
};

// The page's content security policy with `connect_sources` as the places it may connect to.
// Scripts only from the page's own origin (no inline script, no evaluation of text), styles
// from it plus inline style attributes, images from it plus data: addresses.
std::string page_csp(std::string_view connect_sources);

// The window's context. Its command channel is a script message handler, which no connection
// rule governs, so the page may connect nowhere.
AppContext build_app_context();

// The embedded file served under `path` ("/" is the page), or nullptr.
const EmbeddedFile* find_ui_file(std::string_view path);

}  // namespace kovra::shell
