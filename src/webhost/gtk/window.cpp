#include "gtk/backend.h"

#include "app.h"
#include "bench_trace.h"
#include "common/boxed_callback.h"
#include "common/console.h"
#include "config.h"
#include "gtk/bench_load.h"
#include "gtk/context_menu.h"
#include "gtk/file_chooser.h"
#include "init_scripts.h"
#include "render_mode.h"
#include "task_pool.h"
#include "window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace webhost {
namespace {

// Decided once: the devices do not come and go while the program runs.
bool gpu_compositing() {
  static const bool on = use_gpu_compositing(gpu_device_present(), std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  return on;
}

std::string uri_of(WebKitNavigationAction* action) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  return uri ? uri : "";
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Links that open a new window (target=_blank, window.open of a web address) go to the system's
// browser when the window's configuration says so; the web view never opens a second window of
// its own.
void open_link(WebKitWebView* view, const std::string& uri) {
  if (GtkWindowSide* side = side_for_view(view)) side->host().open_link(side->owner(), uri);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  BackendHost& app = *static_cast<BackendHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      std::string uri = uri_of(webkit_navigation_policy_decision_get_navigation_action(nav));
      if (app.allow_navigation(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      // A blob of our own pages (an export or backup link) is saved as a download; its content
      // is never shown in the window.
      std::string own_blob = std::string("blob:") + kAssetScheme + "://" + kAssetHost + "/";
      if (starts_with(uri, own_blob.c_str())) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
#ifdef OV_TEST_HOOKS
      // Lets the desktop tests wait for the refusal instead of for a while.
      ov::write_stdout_line("[navigation refused] " + uri);
#endif
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      std::string uri = uri_of(webkit_navigation_policy_decision_get_navigation_action(nav));
      webkit_policy_decision_ignore(decision);
      open_link(view, uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// window.open reaches "create" without a policy decision: web links go to the system browser,
// and the web view never opens a window of its own.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  open_link(view, uri_of(action));
  return nullptr;
}

// Capture is granted only when the media-access record says the program is authorised for
// every kind the page asks for; device enumeration follows the same answer.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  BackendHost& app = *static_cast<BackendHost*>(data);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    bool ok = (audio || video) && (!audio || app.may_capture("audio")) && (!video || app.may_capture("video"));
    ok ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
    return TRUE;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    bool ok = app.may_capture("audio") || app.may_capture("video");
    ok ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
    return TRUE;
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_channel_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* side = static_cast<GtkWindowSide*>(data);
  std::optional<std::string> json;
  if (char* text = jsc_value_to_json(value, 0)) {
    json = text;
    g_free(text);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [reply, ctx, answered](Reply r) {
    if (answered->exchange(true)) return;
    run_on_main([reply, ctx, r = std::move(r)] {
      nlohmann::ordered_json out = r.ok ? nlohmann::ordered_json{{"ok", true}, {"value", r.value}}
                                        : nlohmann::ordered_json{{"ok", false}, {"error", r.error}};
      std::string s = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      JSCValue* v = jsc_value_new_from_json(ctx, s.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  };
  // Nothing may throw into GTK: a command that fails that way answers with the reason.
  try {
    side->host().channel_message(side->owner(), json, respond);
  } catch (const std::exception& e) {
    respond(Reply::failure(std::string("command failed: ") + e.what()));
  } catch (...) {
    respond(Reply::failure("command failed"));
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* side = static_cast<GtkWindowSide*>(data);
  if (!side->host().window_event(side->owner(), WindowEventKind::CloseRequested)) side->hide();
  // The window object lives as long as the application; a close only hides it.
  return TRUE;
}

gboolean on_configure(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* side = static_cast<GtkWindowSide*>(data);
  side->configured(Size{static_cast<double>(event->configure.width), static_cast<double>(event->configure.height)});
  side->host().window_event(side->owner(), WindowEventKind::Moved);
  return FALSE;
}
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* side = static_cast<GtkWindowSide*>(data);
  side->host().window_event(side->owner(), WindowEventKind::FocusIn);
  return FALSE;
}
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* side = static_cast<GtkWindowSide*>(data);
  side->host().window_event(side->owner(), WindowEventKind::FocusOut);
  return FALSE;
}

// A new page in the window: the old page's listeners are gone with it. A top frame that was
// taken to anything but the program's pages (a blank document, say) is sent back to its page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* side = static_cast<GtkWindowSide*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Window& w = side->owner();
  side->host().page_replaced(w);
  const char* uri = webkit_web_view_get_uri(view);
  std::string shown = uri ? uri : "";
  if (side->host().allow_top_frame(shown)) return;
  ov::write_stdout_line("[webview] window " + w.label() + " left its page for " + shown + "; loading the page again");
  webkit_web_view_load_uri(view, w.page_url().c_str());
}

// The web process behind a window ended (it crashed, or ran out of memory): the window would
// stay blank and dead. Its page is loaded again and the user is told.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "was ended"
                                                                     : "crashed";
  auto* side = static_cast<GtkWindowSide*>(data);
  side->page_process_gone();
  side->host().web_process_ended(side->owner(), why);
}

bool realized(GtkWindow* w) { return gtk_widget_get_window(GTK_WIDGET(w)) != nullptr; }

// How long a position asked for waits behind a resize the window manager has not answered. It
// answers within a frame or two; when it gives the window another size than the one asked for,
// no answer shows that size, and the position goes out once this has passed.
constexpr guint kSizeAnswerDeadlineMs = 2000;

// The sizes the toolkit asks the window manager for are whole units.
int whole_units(double v) { return std::max(1, static_cast<int>(v)); }

}  // namespace

GtkWindowSide* side_for_view(WebKitWebView* view) {
  return view ? static_cast<GtkWindowSide*>(g_object_get_data(G_OBJECT(view), "ov-window")) : nullptr;
}

GtkWindowSide& gtk_side(const Window& w) { return static_cast<GtkWindowSide&>(backend_of(w)); }

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  double s = gdk_monitor_get_scale_factor(m);
  if (s <= 0) s = 1;
  // GDK reports logical boxes; the record keeps physical pixels and the scale, as callers divide.
  return Monitor{r.x * s, r.y * s, r.width * s, r.height * s, s};
}

GtkWindowSide::GtkWindowSide(GtkBackend& backend, Window& owner, const WindowConfig& config, const std::string& token)
    : backend_(backend),
      owner_(owner),
      move_after_resize_(Size{static_cast<double>(static_cast<int>(config.min_width)),
                              static_cast<double>(static_cast<int>(config.min_height))}) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config.min_width);
  hints.min_height = static_cast<int>(config.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(window_, config.label.c_str());

  manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, "ovhost", nullptr);
  g_signal_connect(manager_, "script-message-with-reply-received::ovhost", G_CALLBACK(on_channel_message), this);
  for (const InitScript* s = kInitScripts; s->name; ++s) {
    std::string source = s->source;
    replace_all(source, "@OVHOST_TOKEN@", token);
    replace_all(source, "@OVHOST_ORIGIN@", std::string(kAssetScheme) + "://" + kAssetHost);
    auto frames = s->all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media(settings, TRUE);
  // Page script may write the clipboard but never read it: only the user's own paste does.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // New-window requests reach decide-policy, which sends web links to the system browser.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (!gpu_compositing())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef OV_TEST_HOOKS
  if (std::getenv("OV_TEST_MOCK_CAPTURE")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (std::getenv("OV_TEST_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(),
                                        "user-content-manager", manager_, "settings", settings, nullptr));
  g_object_unref(settings);
  // The page's own background until it paints, so the window never flashes white: in the web
  // view, and in the window behind it, which shows before the web view's first frame.
  GdkRGBA background;
  if (!config.background.empty() && gdk_rgba_parse(&background, config.background.c_str())) {
    webkit_web_view_set_background_color(view_, &background);
    // The menu bar keeps the theme's own colours, so its labels stay readable.
    std::string name = "ov-window-" + config.label;
    gtk_widget_set_name(GTK_WIDGET(window_), name.c_str());
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "#" + name + " { background-color: " + config.background + "; } #" + name +
                       " menubar { background-color: @theme_bg_color; }";
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
      gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  g_object_set_data(G_OBJECT(view_), "ov-window", this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), &backend.host());
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // Start-up benchmark (a test or a release build alike): the phases of loading the first
  // window, then the process ends.
  const auto& windows = backend.host().config().windows;
  if (bench::enabled() && !windows.empty() && config.label == windows.front().label)
    bench::watch_load(view_);
#ifdef OV_TEST_HOOKS
  // A page's file picker answered without a dialog: the files named, one path a line, in
  // the file OV_TEST_FILE_CHOOSER names (read at each request, so a test can change it).
  if (std::getenv("OV_TEST_FILE_CHOOSER")) {
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
                       gchar* text = nullptr;
                       if (!g_file_get_contents(std::getenv("OV_TEST_FILE_CHOOSER"), &text, nullptr, nullptr)) {
                         webkit_file_chooser_request_cancel(request);
                         return TRUE;
                       }
                       gchar** lines = g_strsplit(text, "\n", -1);
                       GPtrArray* files = g_ptr_array_new();
                       for (gchar** l = lines; *l; ++l)
                         if (**l) g_ptr_array_add(files, *l);
                       g_ptr_array_add(files, nullptr);
                       webkit_file_chooser_request_select_files(request, reinterpret_cast<const gchar* const*>(files->pdata));
                       g_ptr_array_free(files, TRUE);
                       g_strfreev(lines);
                       g_free(text);
                       return TRUE;
                     }),
                     nullptr);
  }
#endif
  use_own_file_chooser(view_);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), &backend.host());
  trim_context_menu(view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
}

GtkWindowSide::~GtkWindowSide() {
  clear_size_deadline();
  if (window_) {
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
  if (manager_) g_object_unref(manager_);
}

void GtkWindowSide::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void GtkWindowSide::show(bool focus) {
  gtk_window_set_focus_on_map(window_, focus);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_widget_show(GTK_WIDGET(window_));
  if (focus) gtk_window_present(window_);
}

void GtkWindowSide::raise() {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw) gdk_window_raise(gw);
}

void GtkWindowSide::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  // Hidden, the window is given a kept position and its size together when it is shown again.
  stop_waiting_for_size();
}
void GtkWindowSide::present() { gtk_window_present(window_); }
bool GtkWindowSide::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool GtkWindowSide::focused() const { return gtk_window_is_active(window_); }
bool GtkWindowSide::decorated() const { return gtk_window_get_decorated(window_); }
void GtkWindowSide::set_decorated(bool on) { gtk_window_set_decorated(window_, on); }

bool GtkWindowSide::fullscreen() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void GtkWindowSide::set_fullscreen(bool on) {
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
}

bool GtkWindowSide::minimised() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
}

void GtkWindowSide::minimise() { gtk_window_iconify(window_); }
void GtkWindowSide::unminimise() { gtk_window_deiconify(window_); }

std::string GtkWindowSide::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

double GtkWindowSide::scale_factor() const {
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return s > 0 ? s : 1.0;
}

Point GtkWindowSide::outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

Size GtkWindowSide::outer_size() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (gw && gtk_widget_get_realized(widget)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return Size{static_cast<double>(r.width), static_cast<double>(r.height)};
  }
  return inner_size();
}

Size GtkWindowSide::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<double>(w), static_cast<double>(h)};
}

void GtkWindowSide::resize(double width, double height) {
  Size asked{static_cast<double>(whole_units(width)), static_cast<double>(whole_units(height))};
  gtk_window_resize(window_, static_cast<int>(asked.width), static_cast<int>(asked.height));
  // A window not on the screen (not shown yet, or hidden) is given its size and position together
  // when it is mapped.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_)) || !move_after_resize_.size_asked(asked, inner_size())) return;
  clear_size_deadline();
  size_deadline_ = g_timeout_add(kSizeAnswerDeadlineMs, +[](gpointer data) -> gboolean {
    auto* side = static_cast<GtkWindowSide*>(data);
    side->size_deadline_ = 0;  // the source ends with this call
    side->stop_waiting_for_size();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkWindowSide::move(double x, double y) {
  if (auto now = move_after_resize_.position_asked(Point{x, y})) move_now(*now);
}

void GtkWindowSide::move_now(Point p) { gtk_window_move(window_, static_cast<int>(p.x), static_cast<int>(p.y)); }

void GtkWindowSide::configured(Size size) {
  std::optional<Point> kept = move_after_resize_.configured(size);
  if (!move_after_resize_.waiting()) clear_size_deadline();
  if (kept) move_now(*kept);
}

void GtkWindowSide::stop_waiting_for_size() {
  clear_size_deadline();
  if (auto kept = move_after_resize_.stop_waiting()) move_now(*kept);
}

void GtkWindowSide::clear_size_deadline() {
  if (size_deadline_) g_source_remove(size_deadline_);
  size_deadline_ = 0;
}

void GtkWindowSide::set_keep_above(bool on) { gtk_window_set_keep_above(window_, on); }

std::optional<Monitor> GtkWindowSide::current_monitor() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gw = gtk_widget_get_window(widget);
  GdkMonitor* m = nullptr;
  if (gw) {
    m = gdk_display_get_monitor_at_window(display, gw);
  } else {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    m = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (!m) return std::nullopt;
  return monitor_of(m);
}

bool GtkWindowSide::maximized() const { return gtk_window_is_maximized(window_); }
void GtkWindowSide::maximize(bool on) {
  if (on)
    gtk_window_maximize(window_);
  else
    gtk_window_unmaximize(window_);
}

void GtkWindowSide::evaluate(const std::string& js) {
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// One evaluate_text answer: given once, by the page or by its process ending.
struct GtkWindowSide::TextAnswer {
  std::function<void(std::optional<std::string>)> done;
  std::function<void()> unanswered;
  guint reminder = 0;
  bool given = false;

  ~TextAnswer() {
    if (reminder) g_source_remove(reminder);
  }

  void give(std::optional<std::string> value) {
    if (given) return;
    given = true;
    if (reminder) g_source_remove(reminder);
    reminder = 0;
    unanswered = nullptr;
    auto once = std::move(done);
    once(std::move(value));
  }
};

namespace {
std::optional<std::string> text_result(GObject* src, GAsyncResult* res) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
  std::optional<std::string> value;
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    if (text) value = text;
    g_free(text);
  }
  if (v) g_object_unref(v);
  if (err) g_error_free(err);
  return value;
}
}  // namespace

void GtkWindowSide::evaluate_text(const std::string& js, std::function<void(std::optional<std::string>)> done,
                                  unsigned remind_ms, std::function<void()> unanswered) {
  std::erase_if(owed_answers_, [](const auto& a) { return a->given; });
  auto answer = std::make_shared<TextAnswer>();
  answer->done = std::move(done);
  owed_answers_.push_back(answer);
  if (remind_ms && unanswered) {
    answer->unanswered = std::move(unanswered);
    // The timer holds the answer weakly: once given, the answer removes the timer.
    answer->reminder = g_timeout_add_full(
        G_PRIORITY_DEFAULT, remind_ms,
        +[](gpointer data) -> gboolean {
          auto* a = static_cast<TextAnswer*>(data);
          if (a->unanswered) a->unanswered();
          return G_SOURCE_CONTINUE;
        },
        answer.get(), nullptr);
  }
  using Finished = ov::Boxed<GObject*, GAsyncResult*>;
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      Finished::run_once, Finished::box([answer](GObject* src, GAsyncResult* res) {
                                        answer->give(text_result(src, res));
                                      }));
}

void GtkWindowSide::page_process_gone() {
  // Taken out first: an answer may end the application and with it this window.
  auto owed = std::move(owed_answers_);
  owed_answers_.clear();
  for (auto& a : owed) a->give(std::nullopt);
}

bool GtkWindowSide::request_close() {
  if (!realized(window_)) return false;
  // The close button's own handling, called directly: a delete event sent through the toolkit
  // is dropped while a modal question is open over the window, and the page closing its
  // window then would never end the program.
  on_delete(GTK_WIDGET(window_), nullptr, this);
  return true;
}

}  // namespace webhost
