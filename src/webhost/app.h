// The application: the toolkit's main loop, the shared web context with the asset and command
// URL schemes, the configured windows, commands under per-window permissions, and events.
#pragma once

#include "assets.h"
#include "command_request.h"
#include "config.h"
#include "dialog.h"
#include "event_listeners.h"
#include "common/result.h"
#include "task_pool.h"
#include "window.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {

inline constexpr const char* kAssetScheme = "ovapp";  // pages are served as ovapp://localhost/...
inline constexpr const char* kAssetHost = "localhost";
inline constexpr const char* kIpcScheme = "ipc";      // raw-byte commands: ipc://localhost/<command>

struct AppHooks {
  // Consulted for every navigation of every frame; false cancels it.
  std::function<bool(const std::string& url)> navigation_check;
  // What a window's top frame may show; a top frame found elsewhere is sent back to its page.
  // Without a hook, the navigation check.
  std::function<bool(const std::string& url)> top_frame_check;
  // Run events.
  std::function<void(class App&)> on_ready;  // after the configured windows exist
  std::function<void(class App&)> on_exit;   // after the remembered windows' geometry is saved
  // The program's commands: whether a name exists, and the handler.
  std::function<bool(std::string_view name)> has_command;
  std::function<void(CommandRequest, Responder)> handle_command;
  // Whether `source` may send `event` to pages; refused emits answer an error.
  std::function<bool(const std::string& source, const std::string& event)> may_emit;
  // Whether the web view may capture "audio" / "video" now (media-access record). Without a
  // hook every capture request is refused.
  std::function<bool(const std::string& kind)> may_capture;
  // Labels whose geometry is never saved or restored.
  std::set<std::string> geometry_deny;
  // Changes an embedded asset's bytes before they are served (test builds); none by default.
  std::function<void(const std::string& key, std::vector<unsigned char>& bytes)> rewrite_asset;
};

// Opens the display the windows go on; call once before building the App.
Status init_toolkit();

class Backend;
class TestControl;
struct ChannelMessage;

class App {
 public:
  App(AppConfig config, AssetTable assets, AppHooks hooks);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the loop until exit() (or the last window goes); answers the exit code.
  int run();
  // Ends the loop with `code` after the Exit run event. Safe to call more than once.
  void exit(int code);
  // The user asked to quit (the menu's Quit): the quit handler decides, else exit(0).
  void request_quit();
  void set_quit_handler(std::function<void()> handler) { quit_handler_ = std::move(handler); }

  const AppConfig& config() const { return config_; }
  const AssetTable& assets() const { return assets_; }
  Window* window(std::string_view label) const;
  std::vector<Window*> windows() const;

  // Native → page events.
  void emit_to(std::string_view label, const std::string& event, const nlohmann::json& payload,
               const std::string& source = "native");
  void emit_all(const std::string& event, const nlohmann::json& payload, const std::string& source = "native");

  std::vector<Monitor> monitors() const;
  std::optional<Monitor> primary_monitor() const;

  TaskPool& workers() { return *workers_; }
  TaskPool& blocking() { return *blocking_; }
  // One thread: tasks posted here run one after another, in the order they were posted.
  TaskPool& in_order() { return *in_order_; }
  // The pages' requests to outside services, which may each wait long for an answer.
  TaskPool& proxied() { return *proxied_; }

  // Per-application folders (XDG), created on first use.
  std::filesystem::path data_dir() const;
  std::filesystem::path state_dir() const;
  // The log folder under the state folder; not created here: its writer creates it private.
  std::filesystem::path log_dir() const;

  // Opens a URL with the system's handler.
  Status open_url(const std::string& url);

  // Puts a question to the user in a message dialog; `answer` is called on the main loop.
  void ask(const Question& question, Answer answer);
  // Asks where to save a file in the toolkit's file chooser (it asks before replacing an
  // existing file); `chosen` is called once, on the main loop. Call on the main loop.
  void choose_save_path(const SaveChoice& choice, SaveChosen chosen);

  std::string page_url(const WindowConfig& w) const;

 private:
  class Host;
  friend Backend& backend_of(const App& app);

  void create_windows();
  bool allow_navigation(const std::string& url) const;
  bool allow_top_frame(const std::string& url) const;
  void channel_command(Window& from, ChannelMessage message, Responder respond);
  void raw_command(Window& from, CommandRequest request, Responder respond);
  void facility_call(Window& from, const std::string& facility, const nlohmann::json& args, Responder respond);

  AppConfig config_;
  AssetTable assets_;
  AppHooks hooks_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<TestControl> test_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::unique_ptr<TaskPool> workers_;
  std::unique_ptr<TaskPool> blocking_;
  std::unique_ptr<TaskPool> in_order_;
  std::unique_ptr<TaskPool> proxied_;
  std::optional<int> exit_code_;
  bool exiting_ = false;
  std::function<void()> quit_handler_;
  EventListeners listeners_;
};

}  // namespace webhost
