// The toolkit side of the desktop layer as App and Window use it, and what that side asks of the
// desktop layer in return. The GTK and WebKitGTK implementation is in gtk/; nothing here names a
// toolkit type. Desktop-layer code only, never the program.
#pragma once

#include "command_request.h"
#include "dialog.h"
#include "geometry.h"
#include "menu.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webhost {

class App;
class Window;
struct AppConfig;
struct AssetTable;
struct WindowConfig;
enum class WindowEventKind;

// Answers an open question's dialog with a button's response as the user would; false when
// the dialog is gone.
using AnswerOpen = std::function<bool(int response)>;

// One window with its web view.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void load(const std::string& url) = 0;
  virtual void show(bool focus) = 0;
  virtual void hide() = 0;
  virtual void present() = 0;
  // Stacks the window above the others without giving it the keyboard.
  virtual void raise() = 0;
  virtual bool visible() const = 0;
  virtual bool focused() const = 0;
  virtual bool decorated() const = 0;
  virtual void set_decorated(bool on) = 0;
  virtual bool fullscreen() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual bool minimised() const = 0;
  virtual void minimise() = 0;
  virtual void unminimise() = 0;
  virtual bool maximized() const = 0;
  virtual void maximize(bool on) = 0;
  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  virtual Point outer_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual Size inner_size() const = 0;
  virtual void resize(double width, double height) = 0;
  virtual void move(double x, double y) = 0;
  virtual void set_keep_above(bool on) = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual void evaluate(const std::string& js) = 0;
  // Answers when the page does, or with nullopt as soon as its web process ends.
  // `unanswered` runs every `remind_ms` until then.
  virtual void evaluate_text(const std::string& js, std::function<void(std::optional<std::string>)> done,
                             unsigned remind_ms, std::function<void()> unanswered) = 0;
  // Sends the window a close as the user's close button would; false when it was never on
  // screen and there is no toolkit window to send it to.
  virtual bool request_close() = 0;
};

// What the toolkit side asks of the desktop layer. Called on the main loop.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual const AppConfig& config() const = 0;
  virtual const AssetTable& assets() const = 0;
  // Whether a frame may go to `url`; whether a top frame may show it.
  virtual bool allow_navigation(const std::string& url) const = 0;
  virtual bool allow_top_frame(const std::string& url) const = 0;
  virtual bool may_capture(const std::string& kind) const = 0;
  virtual void rewrite_asset(const std::string& key, std::vector<unsigned char>& bytes) const = 0;
  // A toolkit window event; answers whether a close is refused.
  virtual bool window_event(Window& w, WindowEventKind kind) = 0;
  // A message on the window's command channel as the JSON text the page sent; nullopt when the
  // web view could not turn it into JSON. Answered exactly once.
  virtual void channel_message(Window& w, const std::optional<std::string>& json, Responder respond) = 0;
  // A raw-byte command from the window's page (its page token already checked).
  virtual void raw_command(Window& w, CommandRequest request, Responder respond) = 0;
  // The window's page went away (a load began).
  virtual void page_replaced(Window& w) = 0;
  // The web process behind the window's page ended (`why` says how).
  virtual void web_process_ended(Window& w, const char* why) = 0;
  // A link of the window's page that opens a new window.
  virtual void open_link(Window& w, const std::string& url) = 0;
  // A download could not be saved; `why` says why.
  virtual void download_failed(const std::string& why) = 0;
};

enum class UserFolder { Data, State, Cache };

// The toolkit for the whole application: its loop, display, dialogs and menu.
class Backend {
 public:
  virtual ~Backend() = default;
  // `token` is the page token the window's init scripts carry.
  virtual std::unique_ptr<WindowBackend> create_window(Window& owner, const WindowConfig& config,
                                                       const std::string& token) = 0;
  // The program's icon for every window, from PNG bytes.
  virtual void set_icon(const std::vector<unsigned char>& png) = 0;
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::filesystem::path user_folder(UserFolder folder) const = 0;
  virtual Status open_url(const std::string& url) = 0;
  virtual AnswerOpen ask(Window* parent, const Question& question, Answer answer) = 0;
  virtual void choose_save_path(Window* parent, const SaveChoice& choice, SaveChosen chosen) = 0;
  // Builds the bar into `bar_window` with its accelerators live in every window of `app`.
  virtual Status install_menu(App& app, Window& bar_window, const MenuBar& bar, MenuActivation on_activate) = 0;
  virtual Status activate_menu_item(std::string_view id) = 0;
};

// The toolkit's backend, asking `host` (defined in gtk/).
std::unique_ptr<Backend> make_backend(BackendHost& host);

// The backends behind an application and a window (desktop-layer code only).
Backend& backend_of(const App& app);
WindowBackend& backend_of(const Window& w);

}  // namespace webhost
