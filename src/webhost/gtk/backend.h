// The GTK and WebKitGTK backend: one per application, and one window side per window. Code
// under gtk/ only.
#pragma once

#include "webhost/backend.h"
#include "webhost/move_after_resize.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace webhost {

struct InstalledMenu;  // gtk/menu.cpp

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendHost& host);
  ~GtkBackend() override;

  BackendHost& host() const { return host_; }
  WebKitWebContext* context() const { return context_; }

  std::unique_ptr<WindowBackend> create_window(Window& owner, const WindowConfig& config,
                                               const std::string& token) override;
  void set_icon(const std::vector<unsigned char>& png) override;
  void run() override;
  void quit() override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::filesystem::path user_folder(UserFolder folder) const override;
  Status open_url(const std::string& url) override;
  AnswerOpen ask(Window* parent, const Question& question, Answer answer) override;
  void choose_save_path(Window* parent, const SaveChoice& choice, SaveChosen chosen) override;
  Status install_menu(App& app, Window& bar_window, const MenuBar& bar, MenuActivation on_activate) override;
  Status activate_menu_item(std::string_view id) override;

  // The window that holds the menu bar; null before the menu is installed.
  Window* menu_bar_window(App& app) const;

 private:
  BackendHost& host_;
  WebKitWebContext* context_ = nullptr;
  InstalledMenu* menu_ = nullptr;  // built once at start-up, kept for the process's life
};

// A window's toolkit side: the top-level window and its web view.
class GtkWindowSide final : public WindowBackend {
 public:
  GtkWindowSide(GtkBackend& backend, Window& owner, const WindowConfig& config, const std::string& token);
  ~GtkWindowSide() override;

  Window& owner() const { return owner_; }
  BackendHost& host() const { return backend_.host(); }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void load(const std::string& url) override;
  void show(bool focus) override;
  void raise() override;
  void hide() override;
  void present() override;
  bool visible() const override;
  bool focused() const override;
  bool decorated() const override;
  void set_decorated(bool on) override;
  bool fullscreen() const override;
  void set_fullscreen(bool on) override;
  bool minimised() const override;
  void minimise() override;
  void unminimise() override;
  bool maximized() const override;
  void maximize(bool on) override;
  std::string title() const override;
  double scale_factor() const override;
  Point outer_position() const override;
  Size outer_size() const override;
  Size inner_size() const override;
  void resize(double width, double height) override;
  void move(double x, double y) override;
  void set_keep_above(bool on) override;
  std::optional<Monitor> current_monitor() const override;
  void evaluate(const std::string& js) override;
  void evaluate_text(const std::string& js, std::function<void(std::optional<std::string>)> done, unsigned remind_ms,
                     std::function<void()> unanswered) override;
  bool request_close() override;
  // The page's web process ended: what it still owed evaluate_text is answered with nullopt.
  void page_process_gone();
  // The window manager reported the window with its content at `size`.
  void configured(Size size);

 private:
  void move_now(Point p);
  // The window manager's answer to a resize is no longer waited for: a kept position goes out.
  void stop_waiting_for_size();
  void clear_size_deadline();
  GtkBackend& backend_;
  Window& owner_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  struct TextAnswer;  // gtk/window.cpp
  std::vector<std::shared_ptr<TextAnswer>> owed_answers_;
  MoveAfterResize move_after_resize_;
  guint size_deadline_ = 0;  // the timeout that stops waiting for a resize's answer
};

// Every backend and window side is one of these (gtk/ makes them all).
GtkBackend& gtk_backend(const App& app);
GtkWindowSide& gtk_side(const Window& w);

// The window side showing `view`, or null.
GtkWindowSide* side_for_view(WebKitWebView* view);

// The monitor record of a GDK monitor.
Monitor monitor_of(GdkMonitor* m);

}  // namespace webhost
