// The web view's own context menu on our pages: only the items that act on text (edit,
// spelling, input methods) stay; page navigation (back, forward, stop, reload), new windows,
// downloads and the inspector are never offered. Desktop-layer code only.
#pragma once

#include <webkit2/webkit2.h>

namespace webhost {

// Whether the context menu keeps an item with this action.
bool keeps_context_item(WebKitContextMenuAction action);

// Connects the trimming to a web view.
void trim_context_menu(WebKitWebView* view);

}  // namespace webhost
