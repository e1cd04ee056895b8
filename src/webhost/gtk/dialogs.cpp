/*
 * Shows the native message dialog and the save dialog without blocking: each method returns once
 * its dialog is on screen, and the result arrives later through a callback. The callback lives on
 * the heap, owned by the signal connection, which deletes it when the connection goes away. The
 * "response" handler takes it out, destroys the dialog and then calls it. A question can also be
 * answered from code through the function that ask returns, which takes the same path as a click.
 */
#include "gtk/backend.h"
#include "gtk/file_chooser.h"

#include "window.h"

#include <memory>

namespace webhost {

AnswerOpen GtkBackend::ask(Window* parent, const Question& q, Answer answer) {
  auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | (q.modal ? GTK_DIALOG_MODAL : 0));
  // The message goes in as an argument to "%s", so a percent sign in it is shown as text and not
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent ? gtk_side(*parent).window() : nullptr, flags,
                                             q.informational ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", q.message.c_str());
  if (!q.detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", q.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), q.title.c_str());
  // Button i answers response i; closing the dialog answers a negative response.
  for (std::size_t i = 0; i < q.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), q.buttons[i].c_str(), static_cast<int>(i));
  if (q.keep_above) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto* held = new Answer(std::move(answer));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        // Moved out and cleared before anything else, so a second response would find an empty
        // Answer and the callback runs at most once.
        Answer once = std::move(*a);
        *a = nullptr;
        // The dialog goes first, so a callback that opens another dialog or takes long does not
        // leave this one on screen.
        gtk_widget_destroy(GTK_WIDGET(d));
        if (once) once(response >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(response)) : std::nullopt);
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
  // Answering it later finds the dialog only while it is open.
  auto* slot = new GtkWidget*(dialog);
  // GObject sets *slot to null when the dialog is destroyed; the returned function relies on this
  // to tell that the question is closed.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(slot));
  // The copies of the returned function share the slot. If the last copy goes while the dialog is
  // still open, the weak pointer must be removed first, or GObject would later write null into
  // freed memory.
  std::shared_ptr<GtkWidget*> open(slot, [](GtkWidget** p) {
    if (*p) g_object_remove_weak_pointer(G_OBJECT(*p), reinterpret_cast<gpointer*>(p));
    delete p;
  });
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  // Returns false once the dialog is gone. Otherwise the number is handled like a click: 1 chooses
  // the second button, and a negative number gives nullopt.
  return [open](int response) {
    if (!*open) return false;
    gtk_dialog_response(GTK_DIALOG(*open), response);
    return true;
  };
}

void GtkBackend::choose_save_path(Window* parent, const SaveChoice& choice, SaveChosen chosen) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(choice.title.empty() ? "Save" : choice.title.c_str(),
                                                  parent ? gtk_side(*parent).window() : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before an existing file is replaced, so an accept response for such a file means the
  // user has agreed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  bool videos_folder = choice.folder == SaveFolder::Videos;
  // This is null when the user has no such folder configured, and a configured folder may not
  // exist. The order is therefore the configured folder, then the one of the usual name under
  // home, then home itself.
  const char* special = g_get_user_special_dir(videos_folder ? G_USER_DIRECTORY_VIDEOS : G_USER_DIRECTORY_DOCUMENTS);
  std::string in_home = std::string(g_get_home_dir()) + (videos_folder ? "/Videos" : "/Documents");
  if (special && g_file_test(special, G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, special);
  else if (g_file_test(in_home.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, in_home.c_str());
  else
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
  guard_chooser_keys(dialog);
  if (!choice.filter_name.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, choice.filter_name.c_str());
    for (const auto& ext : choice.extensions) {
      // Case-insensitive: "*.[mM][pP]4"
      std::string pattern = "*.";
      // Only ASCII letters become a two-case bracket; digits and the bytes of a multi-byte
      // character are copied unchanged.
      for (unsigned char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += static_cast<char>(g_ascii_tolower(c));
          pattern += static_cast<char>(g_ascii_toupper(c));
          pattern += ']';
        } else {
          pattern += static_cast<char>(c);
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    // Both filters are offered, and the named one is selected when the dialog opens.
    gtk_file_chooser_set_filter(chooser, filter);
  }
  // Held and used once in the same way as the Answer in ask.
  auto* held = new SaveChosen(std::move(chosen));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* c = static_cast<SaveChosen*>(data);
        SaveChosen once = std::move(*c);
        *c = nullptr;
        // Starts as a success without a path, which is what cancelling or closing the dialog
        // reports.
        Result<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>();
        if (response == GTK_RESPONSE_ACCEPT) {
          GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d));
          // g_file_get_path gives null for a location with no local path; that becomes an error,
          // so the caller can tell it from a cancel.
          char* path = file ? g_file_get_path(file) : nullptr;
          if (path) {
            answer = std::optional<std::filesystem::path>(std::filesystem::path(path));
          } else {
            char* uri = file ? g_file_get_uri(file) : nullptr;
            answer = fail(std::string("the chosen location is not a local file") + (uri ? std::string(": ") + uri : ""));
            g_free(uri);
          }
          g_free(path);
          // gtk_file_chooser_get_file hands over a reference, which is released here.
          if (file) g_object_unref(file);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
        if (once) once(std::move(answer));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<SaveChosen*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace webhost
