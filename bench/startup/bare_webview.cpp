// Baseline for the start-up benchmark: one GTK window with one web view loading a blank page.
// Prints "load-finished" on standard output, then the phases that led there (monotonic
// microseconds, as the program's test build prints them), and quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {
// Monotonic microseconds at file scope, because the load handler is a lambda without captures,
// turned into a plain function pointer by the unary plus, and so cannot reach locals of main. Zero
// means the phase has not been reached yet.
gint64 t_main = 0, t_toolkit = 0, t_window = 0, t_started = 0, t_committed = 0;
}

int main(int argc, char** argv) {
  t_main = g_get_monotonic_time();
  gtk_init(&argc, &argv);
  t_toolkit = g_get_monotonic_time();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 900);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     // The test for zero keeps the first start and the first commit if the signal
                     // reports either one again.
                     if (e == WEBKIT_LOAD_STARTED && !t_started) t_started = g_get_monotonic_time();
                     if (e == WEBKIT_LOAD_COMMITTED && !t_committed) t_committed = g_get_monotonic_time();
                     if (e == WEBKIT_LOAD_FINISHED) {
                       gint64 t_finished = g_get_monotonic_time();
                       std::printf("load-finished\n");
                       std::printf("bench-phases {\"phases_us\":{\"main\":%lld,\"toolkit-ready\":%lld,\"first-window-created\":%lld,\"load-started\":%lld,"
                                   "\"load-committed\":%lld,\"load-finished\":%lld},\"requests\":0}\n",
                                   static_cast<long long>(t_main), static_cast<long long>(t_toolkit), static_cast<long long>(t_window),
                                   static_cast<long long>(t_started), static_cast<long long>(t_committed),
                                   static_cast<long long>(t_finished));
                       // Standard output is normally block-buffered when it is a pipe, so the
                       // flush hands both lines to the reader before the main loop winds down.
                       std::fflush(stdout);
                       gtk_main_quit();
                     }
                   }),
                   nullptr);
  // Requested after the handler is connected, so that no load event can be missed.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>blank</title>", "about:blank");
  gtk_widget_show_all(window);
  // Taken once the view exists, the load is requested and the window is shown, so this phase
  // covers more than gtk_window_new.
  t_window = g_get_monotonic_time();
  gtk_main();
  return 0;
}
