#include "app.h"

#include "bench_trace.h"
#include "download_name.h"
#include "geometry_store.h"
#include "gtk/native.h"
#include "gtk/schemes.h"
#include "test_control.h"

#include <gio/gio.h>

#include <cstdio>

namespace webhost {
namespace {

std::string js_string(const std::string& s) { return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::filesystem::path ensure_dir(std::filesystem::path p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return p;
}

// Downloads (exports, backups, the editor's copy) land in the user's download folder under the
// suggested name, shortened to what the file system takes, never over an existing file. A
// signal handler must not throw into GTK: any failure cancels the download and says why.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  std::string problem;
  try {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path folder = dir ? std::filesystem::path(dir) : std::filesystem::path(g_get_home_dir()) / "Downloads";
    ensure_dir(folder);
    auto target = free_download_path(folder, download_file_name(suggested ? suggested : ""));
    if (!target) {
      problem = target.error();
    } else if (gchar* uri = g_filename_to_uri(target.value().c_str(), nullptr, nullptr)) {
      webkit_download_set_destination(download, uri);
      g_free(uri);
      return TRUE;
    } else {
      problem = "cannot name " + target.value().string();
    }
  } catch (const std::exception& e) {
    problem = e.what();
  } catch (...) {
    problem = "unknown failure";
  }
  g_printerr("download not saved: %s\n", problem.c_str());
  webkit_download_cancel(download);
  App& app = *static_cast<App*>(data);
  Question q;
  q.window = app.config().windows.empty() ? std::string() : app.config().windows.front().label;
  q.title = app.config().product_name;
  q.message = "The download could not be saved.";
  q.detail = problem;
  q.buttons = {"OK"};
  q.informational = true;
  app.ask(q, [](std::optional<std::size_t>) {});
  return TRUE;
}

// The program's icon for every window, the task switcher and the About box (which shows a
// missing-image sign without one), from the page's own icon.
void set_default_icon(const AssetTable& assets) {
  auto icon = load_asset(assets, "/icon-192.png");
  if (!icon || icon->bytes.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool read = gdk_pixbuf_loader_write(loader, icon->bytes.data(), icon->bytes.size(), nullptr);
  read = gdk_pixbuf_loader_close(loader, nullptr) && read;
  if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_default_icon(pixbuf);
  g_object_unref(loader);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer app) {
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), app);
}

}  // namespace

Status init_toolkit() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return done();
}

App::App(AppConfig config, AssetTable assets, AppHooks hooks)
    : config_(std::move(config)), assets_(assets), hooks_(std::move(hooks)), native_(std::make_unique<NativeApp>()) {
  std::string web_data = (data_dir() / "webview").string();
  std::string web_cache = (ensure_dir(std::filesystem::path(g_get_user_cache_dir()) / config_.identifier) / "webview").string();
  WebKitWebsiteDataManager* data_manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", web_data.c_str(), "base-cache-directory",
      web_cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  native_->context = context;
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(*this, context);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  workers_ = std::make_unique<TaskPool>("worker");
  blocking_ = std::make_unique<TaskPool>("blocking");
  in_order_ = std::make_unique<TaskPool>("in-order", 1);
  proxied_ = std::make_unique<TaskPool>("proxied");
}

App::~App() {
  for (auto& w : windows_) w->mark_destroying();
  windows_.clear();
  if (native_->context) g_object_unref(native_->context);
}

std::string App::page_url(const WindowConfig& w) const {
  return std::string(kAssetScheme) + "://" + kAssetHost + "/" + w.url;
}

void App::create_windows() {
  GeometryStore geometry(state_dir() / "window-state.json");
  for (const auto& wc : config_.windows) {
    auto w = std::make_unique<Window>(*this, wc);
    bool remembered = !hooks_.geometry_deny.count(wc.label);
    if (remembered) geometry.restore(*w);
    w->load(page_url(wc));
    if (wc.visible) (void)w->show(wc.focus);  // GTK's show cannot fail
    windows_.push_back(std::move(w));
    bench::mark(windows_.size() == 1 ? "first-window-created" : "other-windows-created");
  }
}

int App::run() {
  bench::mark("toolkit-ready");
  set_default_icon(assets_);
  create_windows();
  bench::mark("windows-created");
#ifdef OV_TEST_HOOKS
  start_test_control(*this);
#endif
  if (hooks_.on_ready) hooks_.on_ready(*this);
  bench::mark("setup-done");
  if (!exit_code_) gtk_main();
  return exit_code_.value_or(0);
}

void App::exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  // Plugins' exit hooks first: the geometry facility saves the remembered windows.
  GeometryStore geometry(state_dir() / "window-state.json");
  for (const auto& w : windows_)
    if (!hooks_.geometry_deny.count(w->label())) geometry.save(*w);
  geometry.flush();
  if (hooks_.on_exit) hooks_.on_exit(*this);
  if (gtk_main_level() > 0) gtk_main_quit();
}

void App::request_quit() {
  if (quit_handler_)
    quit_handler_();
  else
    exit(0);
}

Window* App::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

void App::emit_to(std::string_view label, const std::string& event, const nlohmann::json& payload,
                  const std::string& source) {
  Window* w = window(label);
  if (!w) return;
  if (!listeners_.wants(w->label(), event)) return;
  w->evaluate("window.__OVHOST_INTERNALS__&&window.__OVHOST_INTERNALS__.deliver(" + js_string(event) + "," +
              payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," + js_string(source) + ")");
}

void App::emit_all(const std::string& event, const nlohmann::json& payload, const std::string& source) {
  for (const auto& w : windows_) emit_to(w->label(), event, payload, source);
}

std::vector<Monitor> App::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    out.push_back(monitor_of(gdk_display_get_monitor(d, i)));
  }
  return out;
}

std::optional<Monitor> App::primary_monitor() const {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m) return std::nullopt;
  return monitor_of(m);
}

std::filesystem::path App::data_dir() const {
  return ensure_dir(std::filesystem::path(g_get_user_data_dir()) / config_.identifier);
}
std::filesystem::path App::state_dir() const {
  return ensure_dir(std::filesystem::path(g_get_user_state_dir()) / config_.identifier);
}
std::filesystem::path App::log_dir() const {
  return std::filesystem::path(g_get_user_state_dir()) / config_.identifier / "logs";
}

Status App::open_url(const std::string& url) {
#ifdef OV_TEST_HOOKS
  if (test_opener_intercept(url)) return done();
#endif
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string error = err ? err->message : "could not open the address";
    if (err) g_error_free(err);
    return fail(error);
  }
  return done();
}

void App::ask(const Question& q, Answer answer) {
#ifdef OV_TEST_HOOKS
  if (test_dialog_intercept(q, answer)) return;
#endif
  Window* parent = q.window.empty() ? nullptr : window(q.window);
  auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | (q.modal ? GTK_DIALOG_MODAL : 0));
  GtkWidget* dialog = gtk_message_dialog_new(parent ? parent->native().window : nullptr, flags,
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
        Answer once = std::move(*a);
        *a = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (once) once(response >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(response)) : std::nullopt);
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
#ifdef OV_TEST_HOOKS
  test_record_question(q, dialog);
#endif
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void App::choose_save_path(const SaveChoice& choice, SaveChosen chosen) {
#ifdef OV_TEST_HOOKS
  if (test_save_dialog_intercept(choice, chosen)) return;
#endif
  Window* parent = choice.window.empty() ? nullptr : window(choice.window);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(choice.title.empty() ? "Save" : choice.title.c_str(),
                                                  parent ? parent->native().window : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  bool videos_folder = choice.folder == SaveFolder::Videos;
  const char* special = g_get_user_special_dir(videos_folder ? G_USER_DIRECTORY_VIDEOS : G_USER_DIRECTORY_DOCUMENTS);
  std::string in_home = std::string(g_get_home_dir()) + (videos_folder ? "/Videos" : "/Documents");
  if (special && g_file_test(special, G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, special);
  else if (g_file_test(in_home.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, in_home.c_str());
  else
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
  if (!choice.filter_name.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, choice.filter_name.c_str());
    for (const auto& ext : choice.extensions) {
      // Case-insensitive: "*.[mM][pP]4"
      std::string pattern = "*.";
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
    gtk_file_chooser_set_filter(chooser, filter);
  }
  auto* held = new SaveChosen(std::move(chosen));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* c = static_cast<SaveChosen*>(data);
        SaveChosen once = std::move(*c);
        *c = nullptr;
        Result<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>();
        if (response == GTK_RESPONSE_ACCEPT) {
          GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d));
          char* path = file ? g_file_get_path(file) : nullptr;
          if (path) {
            answer = std::optional<std::filesystem::path>(std::filesystem::path(path));
          } else {
            char* uri = file ? g_file_get_uri(file) : nullptr;
            answer = fail(std::string("the chosen location is not a local file") + (uri ? std::string(": ") + uri : ""));
            g_free(uri);
          }
          g_free(path);
          if (file) g_object_unref(file);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
        if (once) once(std::move(answer));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<SaveChosen*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

bool App::allow_navigation(const std::string& url) const {
  return hooks_.navigation_check ? hooks_.navigation_check(url) : false;
}

bool App::allow_top_frame(const std::string& url) const {
  return hooks_.top_frame_check ? hooks_.top_frame_check(url) : allow_navigation(url);
}

void App::handle_channel_message(Window& from, const nlohmann::json& message, Responder respond) {
  auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) {
    respond(Reply::failure("malformed command message: the command name must be a string"));
    return;
  }
  std::string name = cmd_it->get<std::string>();
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (name.find(':') != std::string::npos) {
    if (!may_use_framework(config_, from.label(), name)) {
      respond(Reply::failure("Command " + name + " not allowed by ACL"));
      return;
    }
    framework_call(from, name, args, std::move(respond));
    return;
  }
  CommandRequest req;
  req.command = std::move(name);
  req.args = std::move(args);
  req.window = from.label();
  handle_raw_command(from, std::move(req), std::move(respond));
}

void App::handle_raw_command(Window& from, CommandRequest req, Responder respond) {
  if (!hooks_.has_command || !hooks_.has_command(req.command)) {
    respond(Reply::failure("Command " + req.command + " not found"));
    return;
  }
  if (!may_call_command(config_, from.label(), req.command)) {
    respond(Reply::failure("Command " + req.command + " not allowed by ACL"));
    return;
  }
  req.window = from.label();
  hooks_.handle_command(std::move(req), std::move(respond));
}

void App::framework_call(Window& from, const std::string& facility, const nlohmann::json& args, Responder respond) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto listener_id = [&]() -> std::optional<std::int64_t> {
    auto it = args.find("id");
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
  };
  if (facility == "event:listen" || facility == "event:unlisten") {
    auto event = text("event");
    if (!event) return respond(Reply::failure("event name must be a string"));
    auto id = listener_id();
    if (!id) return respond(Reply::failure("listener id must be an integer"));
    if (facility == "event:listen")
      listeners_.listen(from.label(), *event, *id);
    else
      listeners_.unlisten(from.label(), *event, *id);
    return respond(Reply::success());
  }
  if (facility == "event:emit" || facility == "event:emit_to") {
    auto event = text("event");
    if (!event) return respond(Reply::failure("event name must be a string"));
    if (hooks_.may_emit && !hooks_.may_emit(from.label(), *event))
      return respond(Reply::failure("event " + *event + " may not be sent from " + from.label()));
    nlohmann::json payload = args.value("payload", nlohmann::json());
    if (facility == "event:emit") {
      emit_all(*event, payload, from.label());
    } else {
      auto target = text("target");
      if (!target) return respond(Reply::failure("target must be a window label"));
      emit_to(*target, *event, payload, from.label());
    }
    return respond(Reply::success());
  }
  if (facility == "window:close") {
    from.request_close();
    return respond(Reply::success());
  }
  if (facility == "opener:open_url") {
    auto url = text("url");
    if (!url) return respond(Reply::failure("url must be a string"));
    static const char* kSchemes[] = {"http://", "https://", "mailto:", "tel:"};
    bool allowed = false;
    for (const char* s : kSchemes) allowed = allowed || url->rfind(s, 0) == 0;
    if (!allowed) return respond(Reply::failure("scheme not allowed"));
    if (auto opened = open_url(*url); !opened) return respond(Reply::failure(opened.error()));
    return respond(Reply::success());
  }
  if (facility == "dialog:message") {
    Question q;
    q.window = from.label();
    q.message = text("message").value_or("");
    q.title = text("title").value_or(config_.product_name);
    q.modal = true;
    q.informational = true;
    if (auto cancel = text("cancelLabel")) q.buttons.push_back(*cancel);
    q.buttons.push_back(text("okLabel").value_or("OK"));
    std::size_t ok = q.buttons.size() - 1;
    ask(q, [respond = std::move(respond), ok](std::optional<std::size_t> button) {
      respond(Reply::success(button == ok));
    });
    return;
  }
  respond(Reply::failure("Command " + facility + " not found"));
}

}  // namespace webhost
