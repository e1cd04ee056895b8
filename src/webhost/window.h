// One top-level window with its web view. Geometry is in logical units.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace webhost {

class App;
struct WindowConfig;

struct Monitor {
  double x = 0, y = 0, width = 0, height = 0;  // physical pixels
  double scale = 1.0;
};

// The monitor record of a GDK monitor.
Monitor monitor_of(GdkMonitor* m);

struct Point {
  double x = 0, y = 0;
};
struct Size {
  double width = 0, height = 0;
};

enum class WindowEventKind { CloseRequested, Moved, Resized, FocusIn, FocusOut, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

// Answer true from a CloseRequested event to keep the window open.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

class Window {
 public:
  Window(App& app, const WindowConfig& config, WebKitWebContext* context);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return manager_; }

  void load(const std::string& url);
  void show(bool focus);
  void hide();
  void focus();
  bool visible() const;
  bool focused() const;
  std::string title() const;

  double scale_factor() const;
  std::optional<Point> outer_position() const;  // logical
  std::optional<Size> outer_size() const;        // logical
  std::optional<Size> inner_size() const;        // logical
  void set_size(double width, double height);
  void set_position(double x, double y);
  void set_keep_above(bool on);
  bool keep_above() const { return keep_above_; }
  std::optional<Monitor> current_monitor() const;
  bool maximized() const;
  void maximize(bool on);

  // Runs a script in the page (fire and forget).
  void evaluate(const std::string& js);
  void set_event_handler(WindowEventHandler handler) { handler_ = std::move(handler); }
  // Asks the window to close as the user's close button would.
  void request_close();
  // Marks the window as going away with the application (no close event then).
  void mark_destroying() { destroying_ = true; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  void fire(WindowEventKind kind);

  App& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  WindowEventHandler handler_;
  bool keep_above_ = false;
  bool destroying_ = false;
};

}  // namespace webhost
