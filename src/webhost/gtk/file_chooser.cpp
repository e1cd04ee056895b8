/*
 * Shows a GTK file chooser when a page asks for files. use_own_file_chooser connects
 * run_file_chooser to the view; that builds the dialog, presents it and returns at once, and
 * on_response answers the request later from the main loop. The signal handler holds a reference
 * on the request, so destroying the dialog, which drops the handler, also lets the request go.
 */
#include "gtk/file_chooser.h"

#include <vector>

namespace webhost {
namespace {

gboolean realize_focus(GtkWidget* dialog, GdkEvent*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
  return FALSE;  // the key goes on to the focus as usual
}

// The caller owns the strings and frees them with g_free. A file without a local path is left out,
// so the result can be empty even after an accept.
std::vector<gchar*> chosen_paths(GtkFileChooser* chooser) {
  std::vector<gchar*> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* f = files; f; f = f->next) {
    if (gchar* path = g_file_get_path(G_FILE(f->data))) paths.push_back(path);
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// Cancel, closing the dialog and an accept that yields no path all end in a cancel, so the page
// gets an answer in each case.
void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  std::vector<gchar*> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request);
  } else {
    // WebKit reads the array up to a null entry; g_free ignores that null in the loop below.
    paths.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, paths.data());
    for (gchar* p : paths) g_free(p);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, hence the
  // check before the cast.
  GtkWindow* parent = gtk_widget_is_toplevel(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
  bool several = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(several ? "Select Files" : "Select File", parent,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, several);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request); selected && selected[0]) {
    GFile* first = g_file_new_for_path(selected[0]);
    gtk_file_chooser_select_file(chooser, first, nullptr);
    g_object_unref(first);
  }
  guard_chooser_keys(dialog);
  // The request stays alive until it is answered, which the response always does.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), g_object_ref(request),
                        +[](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  // TRUE keeps WebKit's default chooser from opening as well.
  return TRUE;
}

}  // namespace

void guard_chooser_keys(GtkWidget* dialog) {
  // Connected handlers run before the dialog's own key handling, which passes the key to the
  // focus.
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(realize_focus), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(realize_focus), nullptr);
}

void use_own_file_chooser(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(run_file_chooser), nullptr);
}

}  // namespace webhost
