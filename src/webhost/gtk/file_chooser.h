// The file choosers the program shows: the one a page's file input opens (in place of the web
// view's own, so the program holds the dialog), and the guard both file choosers get.
#pragma once

#include <webkit2/webkit2.h>

namespace webhost {

// The toolkit's file chooser makes its location entry (Ctrl+L, or a path typed into the file
// list) the focus before the entry has a window, and hands it the keys that follow at once:
// the release of Ctrl+L reached an entry without one, which the toolkit reports as a critical
// error and drops. The guard gives the focus its window first, so every key reaches it.
void guard_chooser_keys(GtkWidget* dialog);

// Answers a page's file input with a file chooser over the page's window: one file or several
// as the input asks, its accepted types as the filter.
void use_own_file_chooser(WebKitWebView* view);

}  // namespace webhost
