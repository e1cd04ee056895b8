// The GTK and WebKitGTK parts behind App and Window: framework code only, never the program.
#pragma once

#include "webhost/geometry.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace webhost {

class App;
class Window;

struct NativeWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;
};

struct NativeApp {
  WebKitWebContext* context = nullptr;
};

// The window showing `view`, or null.
Window* window_for_view(const App& app, WebKitWebView* view);

// The monitor record of a GDK monitor.
Monitor monitor_of(GdkMonitor* m);

}  // namespace webhost
