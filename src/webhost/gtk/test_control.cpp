#include "test_control.h"

#ifndef OV_TEST_HOOKS

namespace webhost {

std::unique_ptr<TestControl> make_test_control(App&) { return nullptr; }

}  // namespace webhost

#else

// A Unix socket named by OV_TEST_CONTROL takes one JSON request per line (evaluate script in a
// window, read window state, close or move a window, emit an event, choose a menu item, list the
// questions put to the user and answer one, queue answers for the next save dialogs) and
// answers one JSON line each.

#include "app.h"
#include "common/boxed_callback.h"
#include "config.h"
#include "gtk/backend.h"
#include "window.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <vector>

namespace webhost {
namespace {

std::vector<nlohmann::json>& questions() {
  static std::vector<nlohmann::json> asked;
  return asked;
}
// How to answer those questions' dialogs while they are open, in the same order.
std::vector<AnswerOpen>& question_dialogs() {
  static std::vector<AnswerOpen> dialogs;
  return dialogs;
}

struct Connection {
  App* app;
  GSocketConnection* conn;
  GDataInputStream* in;
  GOutputStream* out;
};

// Save dialogs: answers queued by the test, and every dialog asked for (main loop only).
struct SaveAnswer {
  bool cancel = false;
  std::string path;
  std::string error;
};
std::deque<SaveAnswer>& save_answers() {
  static std::deque<SaveAnswer> q;
  return q;
}
nlohmann::json& save_asked() {
  static nlohmann::json asked = nlohmann::json::array();
  return asked;
}

void send_line(Connection* c, const nlohmann::json& reply) {
  std::string line = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(c->out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

nlohmann::json window_info(Window* w) {
  if (!w) return {{"exists", false}};
  nlohmann::json j = {{"exists", true}, {"title", w->title()}, {"visible", w->visible()},
                      {"focused", w->focused()}, {"keepAbove", w->keep_above()}, {"maximized", w->maximized()}};
  if (auto p = w->outer_position()) j["x"] = p.value().x, j["y"] = p.value().y;
  if (auto s = w->inner_size()) j["width"] = s.value().width, j["height"] = s.value().height;
  GdkRGBA bg;
  webkit_web_view_get_background_color(gtk_side(*w).view(), &bg);
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(bg.red * 255 + 0.5), static_cast<int>(bg.green * 255 + 0.5),
                static_cast<int>(bg.blue * 255 + 0.5));
  j["background"] = hex;
  return j;
}

void handle(Connection* c, const nlohmann::json& req) {
  nlohmann::json id = req.value("id", nlohmann::json());
  std::string op = req.value("op", "");
  // Without a window named, the first window of the configuration.
  const auto& windows = c->app->config().windows;
  std::string label = req.value("window", windows.empty() ? std::string() : windows.front().label);
  Window* w = c->app->window(label);
  auto reply = [c, id](nlohmann::json value) { send_line(c, {{"id", id}, {"ok", true}, {"value", std::move(value)}}); };
  auto fail = [c, id](const std::string& e) { send_line(c, {{"id", id}, {"ok", false}, {"error", e}}); };
  if (op == "window") return reply(window_info(w));
  if (op == "questions") return reply(questions());
  if (op == "answer") {
    std::size_t n = req.value("n", std::size_t{0});
    auto& dialogs = question_dialogs();
    if (n >= dialogs.size() || !dialogs[n] || !dialogs[n](req.value("button", 0))) return fail("no open question " + std::to_string(n));
    return reply(nullptr);
  }
  if (op == "monitors") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : c->app->monitors()) list.push_back({{"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}, {"scale", m.scale}});
    return reply(list);
  }
  if (op == "menu") {
    auto chosen = gtk_backend(*c->app).activate_menu_item(req.value("item", ""));
    return chosen ? reply(nullptr) : fail(chosen.error());
  }
  if (op == "save-dialog") {
    // {"answer": "/path"} chooses that file, {"answer": null} cancels, {"error": "…"} fails.
    SaveAnswer a;
    if (req.contains("error") && req["error"].is_string()) {
      a.error = req["error"].get<std::string>();
    } else if (req.contains("answer") && req["answer"].is_string()) {
      a.path = req["answer"].get<std::string>();
    } else {
      a.cancel = true;
    }
    save_answers().push_back(std::move(a));
    return reply(nullptr);
  }
  if (op == "save-dialogs") return reply(save_asked());
  if (!w) return fail("no such window");
  if (op == "close") {
    w->request_close();
    return reply(nullptr);
  }
  if (op == "move") {
    if (auto moved = w->set_position(req.value("x", 0.0), req.value("y", 0.0)); !moved) return fail(moved.error());
    return reply(nullptr);
  }
  if (op == "emit") {
    c->app->emit_to(w->label(), req.value("event", ""), req.value("payload", nlohmann::json()));
    return reply(nullptr);
  }
  if (op == "eval") {
    std::string js = req.value("js", "");
    struct Pending {
      Connection* c;
      nlohmann::json id;
    };
    auto* p = new Pending{c, id};
    webkit_web_view_call_async_javascript_function(
        gtk_side(*w).view(), js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) {
            send_line(p->c, {{"id", p->id}, {"ok", false}, {"error", err ? err->message : "failed"}});
            if (err) g_error_free(err);
          } else {
            nlohmann::json value;
            if (!jsc_value_is_undefined(v)) {
              char* text = jsc_value_to_json(v, 0);
              if (text) {
                value = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
              }
            }
            send_line(p->c, {{"id", p->id}, {"ok", true}, {"value", value}});
            g_object_unref(v);
          }
          delete p;
        },
        p);
    return;
  }
  fail("unknown op " + op);
}

void read_next(Connection* c);

void on_line(GObject* src, GAsyncResult* res, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gsize len = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(src), res, &len, nullptr);
  if (!line) {
    g_object_unref(c->in);
    g_object_unref(c->conn);
    delete c;
    return;
  }
  auto req = nlohmann::json::parse(line, nullptr, false);
  g_free(line);
  if (req.is_object()) handle(c, req);
  read_next(c);
}

void read_next(Connection* c) {
  g_data_input_stream_read_line_async(c->in, G_PRIORITY_DEFAULT, nullptr, on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
  auto* c = new Connection{static_cast<App*>(data), G_SOCKET_CONNECTION(g_object_ref(conn)), nullptr, nullptr};
  c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  c->out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  read_next(c);
  return TRUE;
}

void start_control_socket(App& app) {
  const char* path = std::getenv("OV_TEST_CONTROL");
  if (!path || !*path) return;
  GSocketService* service = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path);
  GError* err = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                     nullptr, nullptr, &err)) {
    std::fprintf(stderr, "test control: %s\n", err ? err->message : "cannot listen");
    if (err) g_error_free(err);
  }
  g_object_unref(addr);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(service);
}

// The next scripted answer, taken off the front of the file; "" when there is none.
std::string next_dialog_answer(const nlohmann::json& shown) {
  const char* file = std::getenv("OV_TEST_DIALOGS");
  std::ofstream(std::string(file) + ".log", std::ios::app) << shown.dump() << "\n";
  gchar* text = nullptr;
  if (!g_file_get_contents(file, &text, nullptr, nullptr)) return "";
  std::string all(text);
  g_free(text);
  std::size_t nl = all.find('\n');
  std::string first = all.substr(0, nl);
  std::string rest = nl == std::string::npos ? std::string() : all.substr(nl + 1);
  g_file_set_contents(file, rest.c_str(), static_cast<gssize>(rest.size()), nullptr);
  return first;
}

void later(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT_IDLE) {
  g_idle_add_full(priority, ov::run_boxed_task_once, ov::BoxedTask::box(std::move(fn)), ov::BoxedTask::release);
}

// When OV_TEST_DIALOGS names a file, message dialogs and save panels are not shown: each is
// written as one JSON line to that file plus ".log" and answered by the file's first line,
// which is then taken off: a button's label, or "save:" and a path; anything else closes it.
bool dialog_intercept(const Question& q, Answer& answer) {
  const char* file = std::getenv("OV_TEST_DIALOGS");
  if (!file || !*file) return false;
  std::string chosen = next_dialog_answer({{"kind", "message"}, {"window", q.window}, {"title", q.title},
                                           {"message", q.message}, {"detail", q.detail}, {"buttons", q.buttons}});
  std::optional<std::size_t> button;
  for (std::size_t i = 0; i < q.buttons.size(); ++i)
    if (q.buttons[i] == chosen) button = i;
  later([answer = std::move(answer), button] { answer(button); });
  return true;
}

// Answers a save dialog from the answers queued over the control socket ("save-dialog"), else
// from OV_TEST_DIALOGS as above, and records what it was asked ("save-dialogs"); false (show
// the real dialog) when neither has an answer.
bool save_dialog_intercept(const SaveChoice& choice, SaveChosen& chosen) {
  save_asked().push_back({{"window", choice.window},
                          {"title", choice.title},
                          {"suggested", choice.suggested_name},
                          {"filter", choice.filter_name},
                          {"extensions", choice.extensions}});
  if (save_answers().empty()) {
    const char* file = std::getenv("OV_TEST_DIALOGS");
    if (!file || !*file) return false;
    std::string ext = choice.extensions.empty() ? std::string() : choice.extensions.front();
    std::string picked = next_dialog_answer({{"kind", "save"}, {"window", choice.window}, {"title", choice.title},
                                             {"suggested", choice.suggested_name}, {"filter", choice.filter_name},
                                             {"extension", ext}});
    std::optional<std::filesystem::path> path;
    if (picked.rfind("save:", 0) == 0) path = std::filesystem::path(picked.substr(5));
    later([chosen = std::move(chosen), path] { chosen(path); });
    return true;
  }
  SaveAnswer a = std::move(save_answers().front());
  save_answers().pop_front();
  // Answered from the main loop, later, as the real dialog would.
  later(
      [a = std::move(a), chosen = std::move(chosen)] {
        if (!a.error.empty())
          chosen(fail(a.error));
        else if (a.cancel)
          chosen(std::optional<std::filesystem::path>());
        else
          chosen(std::optional<std::filesystem::path>(std::filesystem::path(a.path)));
      },
      G_PRIORITY_DEFAULT);
  return true;
}

// When OV_TEST_OPENER_LOG is set, URLs for the system opener are appended there instead.
bool opener_intercept(const std::string& url) {
  const char* log = std::getenv("OV_TEST_OPENER_LOG");
  if (!log || !*log) return false;
  std::ofstream(log, std::ios::app) << url << "\n";
  return true;
}

// The control as the application consults it.
class SocketTestControl final : public TestControl {
 public:
  explicit SocketTestControl(App& app) : app_(app) {}
  void start() override { start_control_socket(app_); }
  bool open_url(const std::string& url) override { return opener_intercept(url); }
  bool ask(const Question& question, Answer& answer) override { return dialog_intercept(question, answer); }
  bool choose_save_path(const SaveChoice& choice, SaveChosen& chosen) override {
    return save_dialog_intercept(choice, chosen);
  }
  void asked(const Question& q, AnswerOpen answer) override {
    questions().push_back(
        {{"window", q.window}, {"title", q.title}, {"message", q.message}, {"detail", q.detail}, {"buttons", q.buttons}});
    question_dialogs().push_back(std::move(answer));
  }

 private:
  App& app_;
};

}  // namespace

std::unique_ptr<TestControl> make_test_control(App& app) { return std::make_unique<SocketTestControl>(app); }

}  // namespace webhost

#endif
