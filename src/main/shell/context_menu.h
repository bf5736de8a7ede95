// The web view's own right-click menu, cut down to what a product window offers.
#pragma once

#include <webkit2/webkit2.h>

namespace kovra::shell {

// The handler of the web view's "context-menu" signal: text fields keep their editing actions
// (cut, copy, paste, delete, select all); everywhere else there is no menu, so the page never
// offers the browser's Back, Forward, Stop or Reload.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                         WebKitHitTestResult* hit, gpointer data);

}  // namespace kovra::shell
