/*
 * Checks, one WebKit menu action at a time, whether keeps_context_item lets it stay in the web
 * view's context menu.
 */
#include "webhost/gtk/context_menu.h"

#include <gtest/gtest.h>

TEST(ContextMenu, TextItemsStayNavigationAndWindowsGo) {
  struct Case {
    WebKitContextMenuAction action;
    bool kept;
  };
  // Editing, spelling and input-method items stay. Whatever would leave or reload the page, open
  // another window, download or show the inspector goes, and so do custom items. Actions not
  // listed here are not covered.
  const Case cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, true},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, true},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, true},
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, true},
      {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, true},
      {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, true},
      {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, true},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_STOP, false},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false},
  };
  // EXPECT lets the remaining rows run after a mismatch; the action is printed as its enum number,
  // which identifies the row.
  for (const auto& c : cases) EXPECT_EQ(webhost::keeps_context_item(c.action), c.kept) << c.action;
}
