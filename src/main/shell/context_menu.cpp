/*
 * Trims the web view's right-click menu. The handler shows no menu unless the click landed on
 * editable content; there it keeps only the editing actions and tidies the separators. Returning
 * TRUE from the signal means no menu opens, so an edit menu that ends up empty is also suppressed.
 */
#include "main/shell/context_menu.h"

namespace kovra::shell {

namespace {

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

// Drops every item that is not an editing action, and the separators that would then stand at
// either end or next to each other.
void keep_editing_actions(WebKitContextMenu* menu) {
  // The menu's own list changes as items are removed, so the walk runs over a shallow copy.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_action = false;
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator is held back only when an action stands before it and none is already held. A
      // later action keeps it; anything else drops it. Example: [Sep, Cut, Back, Sep, Sep, Copy,
      // Sep] becomes [Cut, Sep, Copy].
      if (!after_action || pending_separator != nullptr) {
        webkit_context_menu_remove(menu, item);
      } else {
        pending_separator = item;
      }
      continue;
    }
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_action = true;
    pending_separator = nullptr;
  }
  // A separator still held at the end would close the menu, so it goes.
  if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
  // This frees only the copied list's nodes; the items belong to the menu.
  g_list_free(items);
}

}  // namespace

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  keep_editing_actions(menu);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace kovra::shell
