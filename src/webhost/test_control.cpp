/*
 * Lets another process drive the test build through a Unix socket, with one JSON object per line
 * in each direction. For a connection, read_next waits for a line, on_line parses it and handle
 * acts on it, and only then is the next line read. Replies carry the request's id because an eval
 * is answered later, possibly after requests that followed it. Questions shown by the program are
 * recorded in two parallel lists, so that a request can look them up and answer them by index.
 */
#include "test_control.h"

#ifdef OV_TEST_HOOKS

#include "app.h"
#include "gtk/native.h"
#include "menu.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <cstdio>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace webhost {
namespace {

// Entries are only appended, so a question keeps its index for the life of the process; the
// "answer" request takes that index as n.
std::vector<nlohmann::json>& questions() {
  static std::vector<nlohmann::json> asked;
  return asked;
}
// The dialogs of those questions, in the same order; null once a dialog is gone.
std::deque<GtkWidget*>& question_dialogs() {
  static std::deque<GtkWidget*> dialogs;  // a deque: the weak pointers point into it
  return dialogs;
}

// Holds one reference each to conn and in, which on_line drops when the connection ends. The out
// stream belongs to conn, so it is not released separately.
struct Connection {
  App* app;
  GSocketConnection* conn;
  GDataInputStream* in;
  GOutputStream* out;
};

void send_line(Connection* c, const nlohmann::json& reply) {
  // Invalid UTF-8 is replaced instead of throwing. The compact form escapes line breaks inside
  // strings, so the added newline is the only one and marks the end of the reply.
  std::string line = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(c->out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

nlohmann::json window_info(Window* w) {
  if (!w) return {{"exists", false}};
  nlohmann::json j = {{"exists", true}, {"title", w->title()}, {"visible", w->visible()},
                      {"focused", w->focused()}, {"keepAbove", w->keep_above()}, {"maximized", w->maximized()}};
  // Position and size are left out of the reply when the backend cannot tell them.
  if (auto p = w->outer_position()) j["x"] = p.value().x, j["y"] = p.value().y;
  if (auto s = w->inner_size()) j["width"] = s.value().width, j["height"] = s.value().height;
  GdkRGBA bg;
  webkit_web_view_get_background_color(w->native().view, &bg);
  char hex[8];
  // Colour parts run from 0 to 1 and are rounded to a byte: 0.5 gives 127.5 + 0.5 = 128, written
  // as 80. Seven characters and the closing null fill hex exactly.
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
  // This may be null. The "window" request reports that as exists: false, and the requests handled
  // before the null check below do not need a window.
  Window* w = c->app->window(label);
  auto reply = [c, id](nlohmann::json value) { send_line(c, {{"id", id}, {"ok", true}, {"value", std::move(value)}}); };
  auto fail = [c, id](const std::string& e) { send_line(c, {{"id", id}, {"ok", false}, {"error", e}}); };
  if (op == "window") return reply(window_info(w));
  if (op == "questions") return reply(questions());
  if (op == "answer") {
    std::size_t n = req.value("n", std::size_t{0});
    auto& dialogs = question_dialogs();
    // The slot of a dialog that has gone is null, so a late answer gets an error instead of
    // reaching a dead widget.
    if (n >= dialogs.size() || !dialogs[n]) return fail("no open question " + std::to_string(n));
    // The response handlers run inside this call, as after a click on the button, so their work is
    // done before the reply goes out.
    gtk_dialog_response(GTK_DIALOG(dialogs[n]), req.value("button", 0));
    return reply(nullptr);
  }
  if (op == "monitors") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : c->app->monitors()) list.push_back({{"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}, {"scale", m.scale}});
    return reply(list);
  }
  if (op == "menu") {
    auto chosen = activate_menu_item(req.value("item", ""));
    return chosen ? reply(nullptr) : fail(chosen.error());
  }
  // From here on a window is needed. An unknown op sent with an unknown window therefore gets this
  // error, not the one at the end.
  if (!w) return fail("no such window");
  if (op == "close") {
    // The reply says only that the close was asked for; the window's event handler may still
    // refuse it.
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
    // The request is gone by the time the page answers, so the id is copied here. The callback
    // deletes this on success and on failure.
    auto* p = new Pending{c, id};
    // The text is run as the body of an async function, so it must use return to give a value:
    // "return 1 + 1" is answered with 2.
    webkit_web_view_call_async_javascript_function(
        w->native().view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) {
            send_line(p->c, {{"id", p->id}, {"ok", false}, {"error", err ? err->message : "failed"}});
            if (err) g_error_free(err);
          } else {
            nlohmann::json value;
            // Undefined has no JSON form; value then stays null.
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
    // No reply yet: the callback sends it.
    return;
  }
  fail("unknown op " + op);
}

void read_next(Connection* c);

void on_line(GObject* src, GAsyncResult* res, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gsize len = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(src), res, &len, nullptr);
  // A null line means the other side closed or the read failed; both end the connection here, the
  // one place where it is freed.
  if (!line) {
    g_object_unref(c->in);
    g_object_unref(c->conn);
    delete c;
    return;
  }
  auto req = nlohmann::json::parse(line, nullptr, false);
  g_free(line);
  // A line that is not a JSON object gets no reply, but reading goes on.
  if (req.is_object()) handle(c, req);
  read_next(c);
}

void read_next(Connection* c) {
  g_data_input_stream_read_line_async(c->in, G_PRIORITY_DEFAULT, nullptr, on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
  // The signal only lends conn for the length of this handler, so a reference is taken to keep the
  // connection open afterwards.
  auto* c = new Connection{static_cast<App*>(data), G_SOCKET_CONNECTION(g_object_ref(conn)), nullptr, nullptr};
  c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  c->out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  read_next(c);
  return TRUE;
}

}  // namespace

void start_test_control(App& app) {
  const char* path = std::getenv("OV_TEST_CONTROL");
  // Without a path in the environment no socket is opened, even in a test build.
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
  // The service gets a bare pointer to app, which must therefore outlive it.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(service);
}

// Appends to both lists together, which keeps their indexes equal. The dialog must be a live
// GtkDialog, since "answer" sends it a response.
void test_record_question(const Question& q, void* dialog) {
  questions().push_back({{"window", q.window}, {"title", q.title}, {"message", q.message}, {"detail", q.detail}, {"buttons", q.buttons}});
  auto& dialogs = question_dialogs();
  dialogs.push_back(static_cast<GtkWidget*>(dialog));
  // GObject sets this slot to null when the dialog goes away. Erasing entries would break both the
  // stored address and the numbering.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialogs.back()));
}

bool test_opener_intercept(const std::string& url) {
  const char* log = std::getenv("OV_TEST_OPENER_LOG");
  if (!log || !*log) return false;
  // The file is opened and closed for each address, so a test can read the log while the program
  // still runs.
  std::ofstream(log, std::ios::app) << url << "\n";
  return true;
}

}  // namespace webhost

#endif
