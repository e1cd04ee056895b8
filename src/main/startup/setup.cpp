#include "startup/setup.h"

#include "startup/app_menu.h"
#include "diagnostics/diag_commands.h"
#include "overlay/placement.h"
#include "recording/take_recovery.h"
#include "updates/update_commands.h"
#include "webhost/app.h"
#include "commands/window_labels.h"

#include <memory>
#include <system_error>
#include <thread>

namespace ov {

const char* const kCloseGuardScript =
    "typeof window.OV_CLOSE_GUARD === 'function' ? String(window.OV_CLOSE_GUARD()) : 'close'";

namespace {

void keep_main_on_screen(webhost::App& app, webhost::Window& main) {
  std::vector<Monitor> monitors = app.monitors();
  if (monitors.empty()) return;
  double scale = main.scale_factor();
  auto pos = main.outer_position();
  auto size = main.outer_size();
  if (!pos || !size) return;
  Monitor fallback = app.primary_monitor().value_or(monitors.front());
  // The window's figures are already logical on GTK; the scale is kept for a backend that
  // reports physical pixels.
  (void)scale;
  // A failed move leaves the window where it is.
  if (auto moved = keep_on_screen(pos.value().x, pos.value().y, size.value().width, monitors, fallback))
    (void)main.set_position(moved->x, moved->y);
}

void place_overlay(webhost::App& app, webhost::Window& overlay) {
  webhost::Window* main = app.window(kMainLabel);
  if (!main) return;
  auto placement = place_reader(main->current_monitor(), app.monitors());
  if (!placement) return;
  // Failures are ignored: the window keeps the toolkit's place.
  (void)overlay.set_size(placement->width, placement->height);
  (void)overlay.set_position(placement->x, placement->y);
}

void attach_overlay_window_events(webhost::App& app, webhost::Window& overlay) {
  // Closing the overlay window only hides it; the workspace hears about it.
  overlay.set_event_handler([&app, &overlay](const webhost::WindowEvent& e) {
    if (e.kind != webhost::WindowEventKind::CloseRequested) return false;
    (void)overlay.hide();
    app.emit_to(kMainLabel, "kv:overlay-close", nullptr);
    return true;
  });
}

// The page has not answered the close for a while: it may be busy, or stuck for good. The user
// decides; one question at a time, asked again while the page stays silent.
void ask_to_quit_unanswered(webhost::App& app, const std::shared_ptr<bool>& asking) {
  if (*asking) return;
  *asking = true;
  webhost::Question q;
  q.window = kMainLabel;
  q.title = app.config().product_name;
  q.message = kCloseUnansweredMessage;
  q.detail = kCloseUnansweredDetail;
  q.buttons = {"Keep Waiting", "Quit Anyway"};
  app.ask(q, [&app, asking](std::optional<std::size_t> button) {
    *asking = false;
    if (button == 1u) app.exit(0);
  });
}

}  // namespace

void attach_main_window_events(webhost::App& app) {
  webhost::Window* main = app.window(kMainLabel);
  if (!main) return;
  // A take being recorded or saved keeps the program running: the workspace page stops and
  // saves the take and closes its window again once it is saved. A busy page answers late and
  // is waited for however long (a save that stops making progress is the page's own question
  // to the user); a page that is gone does not keep the program from ending. Closing the
  // workspace and the menu's Quit both come here.
  auto quit_unless_held = [&app, main] {
    auto asking = std::make_shared<bool>(false);
    main->evaluate_text(
        kCloseGuardScript,
        [&app](std::optional<std::string> answer) {
          if (answer && *answer == "wait") return;
          app.exit(0);
        },
        kCloseGuardAskMs, [&app, asking] { ask_to_quit_unanswered(app, asking); });
  };
  main->set_event_handler([quit_unless_held](const webhost::WindowEvent& e) {
    if (e.kind != webhost::WindowEventKind::CloseRequested) return false;
    quit_unless_held();
    return true;
  });
  app.set_quit_handler(quit_unless_held);
}

ov::Status setup_app(webhost::App& app, AppState& state, std::function<void()> start_camera_service) {
  // 1. The built-in camera service starts on its own thread; its outcome is not waited for
  // here, only at exit (finish_camera_start).
  if (start_camera_service) {
    try {
      state.camera_start = std::jthread(std::move(start_camera_service));
    } catch (const std::system_error& e) {
      return ov::fail(std::string("failed to spawn thread: ") + e.what());
    }
  }
  // 2. The update check runs as a task; its outcome does not concern this step.
  background_update_check(app, state);
  // 3. Tidying the log folder and 4. the "launch" diagnostics event.
  tidy_logs_and_record_launch(app, state);
  // Takes cut off by a crash last time are put in place before a new one can start.
  recover_takes_at_start(app, state.take_journal_folder);
  // 5. The native menu; its failure ends start-up here.
  if (auto menu = build_app_menu(app); !menu) return menu;

  // 6. Main window guard.
  if (webhost::Window* main = app.window(kMainLabel)) {
    keep_main_on_screen(app, *main);
    attach_main_window_events(app);
  }
  // 7. Overlay window placement.
  if (webhost::Window* overlay = app.window(kOverlayLabel)) {
    place_overlay(app, *overlay);
    attach_overlay_window_events(app, *overlay);
  }
  return ov::done();
}

void finish_camera_start(AppState& state) {
  if (state.camera_start.joinable()) state.camera_start.join();
}

}  // namespace ov
