// The save panel.
#include "app.h"
#include "gtk/native.h"
#include "test_control.h"

namespace webhost {

// Shows the panel and returns without waiting. The answer comes later from the response handler:
// the chosen path on accept, nullopt on cancel or close.
void App::ask_save_path(const SaveQuestion& q, SaveAnswer answer) {
#ifdef OV_TEST_HOOKS
  if (test_save_intercept(q, answer)) return;
#endif
  // An empty or unknown label leaves the panel without a parent.
  Window* parent = q.window.empty() ? nullptr : window(q.window);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      q.title.c_str(), parent ? parent->native().window : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // The user's documents folder (else home), never the program's working folder.
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const char* start = docs && g_file_test(docs, G_FILE_TEST_IS_DIR) ? docs : g_get_home_dir();
  if (start) gtk_file_chooser_set_current_folder(fc, start);
  if (!q.suggested_name.empty()) gtk_file_chooser_set_current_name(fc, q.suggested_name.c_str());
  if (!q.extension.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // The extension comes without its dot: "pdf" gives the pattern "*.pdf", and also the filter's
    // name when none was given.
    gtk_file_filter_set_name(filter, q.filter_name.empty() ? q.extension.c_str() : q.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, ("*." + q.extension).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The signal passes one plain pointer, so the answer moves to the heap, and the handler deletes
  // it.
  auto* held = new SaveAnswer(std::move(answer));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     auto* a = static_cast<SaveAnswer*>(data);
                     std::optional<std::filesystem::path> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The name is null when the choice has no local path; the answer is then
                       // nullopt even after an accept.
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         path = std::filesystem::path(name);
                         g_free(name);
                       }
                     }
                     // The answer is moved out first so that it runs last, after its heap copy and
                     // this reference to the chooser are released.
                     SaveAnswer once = std::move(*a);
                     delete a;
                     g_object_unref(d);
                     if (once) once(std::move(path));
                   }),
                   held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace webhost
