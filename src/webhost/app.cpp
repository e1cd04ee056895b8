/*
 * Ties the windows, the toolkit backend and the application's hooks together. Calls from a page
 * enter through Host, pass channel_command() or raw_command(), where the configuration's
 * permissions are checked, and end in a built-in facility or in the command hook. Events travel
 * the other way, from emit_to() into a page as a script call, if that page listens. run() creates
 * the windows and enters the toolkit's loop; exit() saves their geometry and quits it. When a test
 * control exists, it is offered links, questions and save dialogs before the backend is.
 */
#include "app.h"

#include "backend.h"
#include "bench_trace.h"
#include "channel_message.h"
#include "geometry_store.h"
#include "test_control.h"

#include <cstdio>

namespace webhost {
namespace {

// A JSON string doubles as a quoted and escaped script literal. Invalid UTF-8 is replaced, as
// dump() would otherwise throw on it.
std::string js_string(const std::string& s) { return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::filesystem::path ensure_dir(std::filesystem::path p) {
  std::error_code ec;
  // A failure is swallowed and the path returned all the same, so the caller meets the error when
  // it uses the folder.
  std::filesystem::create_directories(p, ec);
  return p;
}

// The URL schemes a page may hand to the system's opener.
bool system_opens(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "mailto:", "tel:"})
    if (url.rfind(scheme, 0) == 0) return true;
  return false;
}

}  // namespace

// The desktop layer's answers to the toolkit side.
class App::Host final : public BackendHost {
 public:
  explicit Host(App& app) : app_(app) {}
  const AppConfig& config() const override { return app_.config_; }
  const AssetTable& assets() const override { return app_.assets_; }
  bool allow_navigation(const std::string& url) const override { return app_.allow_navigation(url); }
  bool allow_top_frame(const std::string& url) const override { return app_.allow_top_frame(url); }
  bool may_capture(const std::string& kind) const override {
    // Without a hook, capture is denied.
    return app_.hooks_.may_capture && app_.hooks_.may_capture(kind);
  }
  void rewrite_asset(const std::string& key, std::vector<unsigned char>& bytes) const override {
    if (app_.hooks_.rewrite_asset) app_.hooks_.rewrite_asset(key, bytes);
  }
  bool window_event(Window& w, WindowEventKind kind) override { return w.fire(kind); }
  void channel_message(Window& w, const std::optional<std::string>& json, Responder respond) override {
    // The token in the message is checked against this window's own page before the command goes
    // any further.
    auto message = read_channel_message(json, [&w](std::string_view token) { return w.from_own_page(token); });
    if (!message) return respond(Reply::failure(message.error()));
    app_.channel_command(w, std::move(message).value(), std::move(respond));
  }
  void raw_command(Window& w, CommandRequest request, Responder respond) override {
    app_.raw_command(w, std::move(request), std::move(respond));
  }
  // Listener ids belong to the page that registered them, so the page that replaces it starts with
  // none.
  void page_replaced(Window& w) override { app_.listeners_.forget(w.label()); }
  void web_process_ended(Window& w, const char* why) override { w.page_process_ended(why); }
  // Only a window the configuration lets open links hands web links to the system browser.
  void open_link(Window& w, const std::string& url) override {
    const WindowConfig* wc = app_.config_.window(w.label());
    if (!wc || !wc->external_links || !system_opens(url)) return;
    if (auto opened = app_.open_url(url); !opened) std::fprintf(stderr, "could not open %s: %s\n", url.c_str(), opened.error().c_str());
  }
  void download_failed(const std::string& why) override {
    Question q;
    // The first configured window serves as the parent, since the failure does not say which
    // window it came from.
    q.window = app_.config_.windows.empty() ? std::string() : app_.config_.windows.front().label;
    q.title = app_.config_.product_name;
    q.message = "The download could not be saved.";
    q.detail = why;
    q.buttons = {"OK"};
    q.informational = true;
    app_.ask(q, [](std::optional<std::size_t>) {});
  }

 private:
  App& app_;
};

Backend& backend_of(const App& app) { return *app.backend_; }

// Host receives a reference to an App still under construction and only stores it. The backend is
// made from the host, so the host must come first.
App::App(AppConfig config, AssetTable assets, AppHooks hooks)
    : config_(std::move(config)), assets_(assets), hooks_(std::move(hooks)), host_(std::make_unique<Host>(*this)) {
  backend_ = make_backend(*host_);
  test_ = make_test_control(*this);
  workers_ = std::make_unique<TaskPool>("worker");
  blocking_ = std::make_unique<TaskPool>("blocking");
  in_order_ = std::make_unique<TaskPool>("in-order", 1);
  proxied_ = std::make_unique<TaskPool>("proxied");
}

App::~App() {
  // All windows are marked before the first is destroyed, so the teardown of one never meets
  // another that is still unmarked.
  for (auto& w : windows_) w->mark_destroying();
  windows_.clear();
}

std::string App::page_url(const WindowConfig& w) const {
  return std::string(kAssetScheme) + "://" + kAssetHost + "/" + w.url;
}

void App::create_windows() {
  GeometryStore geometry(state_dir() / "window-state.json");
  for (const auto& wc : config_.windows) {
    auto w = std::make_unique<Window>(*this, wc);
    bool remembered = !hooks_.geometry_deny.count(wc.label);
    // Restored before the window is loaded and shown, so it first appears at its remembered place.
    if (remembered) geometry.restore(*w);
    w->load(page_url(wc));
    if (wc.visible) (void)w->show(wc.focus);  // the toolkit's show cannot fail
    // window() and the emit functions cannot find this window until it is in the list.
    windows_.push_back(std::move(w));
    bench::mark(windows_.size() == 1 ? "first-window-created" : "other-windows-created");
  }
}

int App::run() {
  bench::mark("toolkit-ready");
  if (auto icon = load_asset(assets_, "/icon-192.png"); icon && !icon->bytes.empty()) backend_->set_icon(icon->bytes);
  create_windows();
  bench::mark("windows-created");
  if (test_) test_->start();
  if (hooks_.on_ready) hooks_.on_ready(*this);
  bench::mark("setup-done");
  // The test control or the ready hook may already have called exit(). The loop must then not be
  // entered, because the quit meant to end it has already been given.
  if (!exit_code_) backend_->run();
  return exit_code_.value_or(0);
}

void App::exit(int code) {
  if (exiting_) return;
  // Set before the hook runs, so an exit() called from inside it returns at once. The first
  // caller's code is the one kept.
  exiting_ = true;
  exit_code_ = code;
  // The remembered windows' geometry first, so the exit hook sees it saved.
  GeometryStore geometry(state_dir() / "window-state.json");
  for (const auto& w : windows_)
    if (!hooks_.geometry_deny.count(w->label())) geometry.save(*w);
  geometry.flush();
  if (hooks_.on_exit) hooks_.on_exit(*this);
  backend_->quit();
}

void App::request_quit() {
  // An installed handler replaces the exit entirely; the application then ends only if something
  // calls exit().
  if (quit_handler_)
    quit_handler_();
  else
    exit(0);
}

// Gives null for an unknown label. The pointer is borrowed: windows_ keeps the ownership.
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
  // Saves running a script in a page that has no listener for this event.
  if (!listeners_.wants(w->label(), event)) return;
  // The && makes the script a no-op in a page where the internals are not set up. An event "saved"
  // with payload {"n":1} from "main" becomes deliver("saved",{"n":1},"main").
  w->evaluate("window.__OVHOST_INTERNALS__&&window.__OVHOST_INTERNALS__.deliver(" + js_string(event) + "," +
              payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," + js_string(source) + ")");
}

void App::emit_all(const std::string& event, const nlohmann::json& payload, const std::string& source) {
  // Goes through emit_to(), so each window's listeners are still consulted and the sender gets its
  // own event too if it listens.
  for (const auto& w : windows_) emit_to(w->label(), event, payload, source);
}

std::vector<Monitor> App::monitors() const { return backend_->monitors(); }

std::optional<Monitor> App::primary_monitor() const { return backend_->primary_monitor(); }

std::filesystem::path App::data_dir() const {
  return ensure_dir(backend_->user_folder(UserFolder::Data) / config_.identifier);
}
std::filesystem::path App::state_dir() const {
  return ensure_dir(backend_->user_folder(UserFolder::State) / config_.identifier);
}
std::filesystem::path App::log_dir() const {
  // Unlike the two folders above, this one is only named, not created.
  return backend_->user_folder(UserFolder::State) / config_.identifier / "logs";
}

Status App::open_url(const std::string& url) {
  if (test_ && test_->open_url(url)) return done();
  return backend_->open_url(url);
}

void App::ask(const Question& q, Answer answer) {
  // The answer is passed unmoved, because the backend still needs it when the test control
  // declines the question.
  if (test_ && test_->ask(q, answer)) return;
  AnswerOpen open = backend_->ask(q.window.empty() ? nullptr : window(q.window), q, std::move(answer));
  if (test_) test_->asked(q, std::move(open));
}

void App::choose_save_path(const SaveChoice& choice, SaveChosen chosen) {
  if (test_ && test_->choose_save_path(choice, chosen)) return;
  backend_->choose_save_path(choice.window.empty() ? nullptr : window(choice.window), choice, std::move(chosen));
}

bool App::allow_navigation(const std::string& url) const {
  // Without a hook, no navigation is allowed.
  return hooks_.navigation_check ? hooks_.navigation_check(url) : false;
}

bool App::allow_top_frame(const std::string& url) const {
  // Without a check of its own, a top frame falls under the general navigation rule.
  return hooks_.top_frame_check ? hooks_.top_frame_check(url) : allow_navigation(url);
}

void App::channel_command(Window& from, ChannelMessage message, Responder respond) {
  // A colon marks a built-in facility such as "window:close"; a name without one goes to the
  // application's commands. The two have separate permission checks.
  if (message.cmd.find(':') != std::string::npos) {
    if (!may_use_facility(config_, from.label(), message.cmd)) {
      respond(Reply::failure("Command " + message.cmd + " not allowed by ACL"));
      return;
    }
    facility_call(from, message.cmd, message.args, std::move(respond));
    return;
  }
  raw_command(from, to_command_request(std::move(message), from.label()), std::move(respond));
}

void App::raw_command(Window& from, CommandRequest req, Responder respond) {
  if (!hooks_.has_command || !hooks_.has_command(req.command)) {
    respond(Reply::failure("Command " + req.command + " not found"));
    return;
  }
  if (!may_call_command(config_, from.label(), req.command)) {
    respond(Reply::failure("Command " + req.command + " not allowed by ACL"));
    return;
  }
  // Set from the window that really sent the request, over whatever the request carried, so the
  // handler can rely on it.
  req.window = from.label();
  hooks_.handle_command(std::move(req), std::move(respond));
}

void App::facility_call(Window& from, const std::string& facility, const nlohmann::json& args, Responder respond) {
  // A missing argument and one of the wrong type both give nullopt, so the callers below need a
  // single test.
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
    // Here a missing hook permits the event, unlike the capture and navigation hooks, where it
    // denies.
    if (hooks_.may_emit && !hooks_.may_emit(from.label(), *event))
      return respond(Reply::failure("event " + *event + " may not be sent from " + from.label()));
    // The event name was found above, so args is an object and value() cannot throw for its type;
    // a missing payload becomes null.
    nlohmann::json payload = args.value("payload", nlohmann::json());
    if (facility == "event:emit") {
      emit_all(*event, payload, from.label());
    } else {
      auto target = text("target");
      if (!target) return respond(Reply::failure("target must be a window label"));
      // An unknown label or a window that does not listen drops the event silently, and the sender
      // still gets success.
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
    // Checked before open_url(), which does not look at the scheme itself.
    if (!system_opens(*url)) return respond(Reply::failure("scheme not allowed"));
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
    // The confirming button is the last one: index 1 after a cancel button, index 0 when it stands
    // alone.
    std::size_t ok = q.buttons.size() - 1;
    // The reply waits for the answer, so respond and the index are stored in the callback. Closing
    // the dialog without a choice gives nullopt, which differs from the index and so replies
    // false.
    ask(q, [respond = std::move(respond), ok](std::optional<std::size_t> button) {
      respond(Reply::success(button == ok));
    });
    return;
  }
  respond(Reply::failure("Command " + facility + " not found"));
}

}  // namespace webhost
