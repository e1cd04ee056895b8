// One top-level window with its web view. Geometry is in logical units. The toolkit behind it
// stays inside the desktop layer (backend.h): the program only sees these calls.
#pragma once

#include "geometry.h"
#include "common/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {

class App;
struct WindowConfig;

enum class WindowEventKind { CloseRequested, Moved, Resized, FocusIn, FocusOut, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

// Answer true from a CloseRequested event to keep the window open.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

class WindowBackend;

class Window {
 public:
  Window(App& app, const WindowConfig& config);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  void load(const std::string& url);
  Status show(bool focus);
  Status hide();
  Status focus();
  // Above the other windows, the keyboard left where it is.
  Status raise();
  bool visible() const;
  bool focused() const;
  bool decorated() const;
  bool minimised() const;
  Status unminimise();
  std::string title() const;

  double scale_factor() const;
  Result<Point> outer_position() const;
  Result<Size> outer_size() const;
  Result<Size> inner_size() const;
  Status set_size(double width, double height);
  Status set_position(double x, double y);
  Status set_keep_above(bool on);
  bool keep_above() const { return keep_above_; }
  std::optional<Monitor> current_monitor() const;
  bool maximized() const;
  void maximize(bool on);

  // Runs a script in the page (fire and forget).
  void evaluate(const std::string& js);
  // Runs a script expression in the page and hands its value as text to `done` on the main
  // loop once the page answers, however long it is busy: nullopt when it failed or was not a
  // string, and at once when the page's web process ends first. `done` runs exactly once.
  // While no answer has come, `unanswered` (when given) runs every `remind_ms`.
  void evaluate_text(const std::string& js, std::function<void(std::optional<std::string>)> done,
                     unsigned remind_ms = 0, std::function<void()> unanswered = {});
  void set_event_handler(WindowEventHandler handler) { handler_ = std::move(handler); }
  // Asks the window to close as the user's close button would.
  void request_close();
  // Marks the window as going away with the application (no close event then).
  void mark_destroying() { destroying_ = true; }

  // The page this window shows (its configured page, as a full URL).
  const std::string& page_url() const { return page_url_; }
  // Whether a command message or raw command carries this window's page token: only the
  // window's own top-frame page has it.
  bool from_own_page(std::string_view token) const;

 private:
  friend class App;
  friend WindowBackend& backend_of(const Window& w);

  // A toolkit window event; answers whether a close is refused.
  bool fire(WindowEventKind kind);
  // The web process behind the page ended (`why` says how): loads the page again and tells
  // the user.
  void page_process_ended(const char* why);

  App& app_;
  std::string label_;
  std::string page_url_;
  std::string page_token_;
  std::unique_ptr<WindowBackend> side_;
  WindowEventHandler handler_;
  bool keep_above_ = false;
  bool destroying_ = false;
  bool notice_open_ = false;
  std::vector<std::chrono::steady_clock::time_point> recoveries_;
};

}  // namespace webhost
