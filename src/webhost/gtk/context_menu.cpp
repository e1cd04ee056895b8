/*
 * Cuts a web view's context menu down to an allowed set of stock actions each time it is about to
 * open. The signal handler works in two passes: the first removes items whose action is not
 * allowed, the second tidies the separators that are left. If nothing remains, the handler's
 * return value keeps the menu from appearing.
 */
#include "gtk/context_menu.h"

namespace webhost {

bool keeps_context_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
      return true;
    // Whatever is not listed above is dropped, including actions a later WebKitGTK may add.
    default:
      return false;
  }
}

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // The menu owns its list and changes it on each removal, so the loop walks a copy.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (!keeps_context_item(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Separators left at either end or side by side are dropped too.
  bool shown = false;
  items = g_list_copy(webkit_context_menu_get_items(menu));
  WebKitContextMenuItem* last_separator = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // last_separator is the one separator seen since the last real item. Separator, Copy,
      // separator, separator, Select All, separator ends as Copy, separator, Select All.
      if (!shown || last_separator) webkit_context_menu_remove(menu, item);
      else last_separator = item;
    } else {
      shown = true;
      last_separator = nullptr;
    }
  }
  // No real item followed this one, so it would end the menu.
  if (last_separator) webkit_context_menu_remove(menu, last_separator);
  g_list_free(items);
  // TRUE stops the menu: nothing left to offer.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void trim_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace webhost
