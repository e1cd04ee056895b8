// Process entry: builds the application in a fixed order and runs its event loop.
#include "commands/app_commands.h"
#include "commands/app_state.h"
#include "build_config.h"
#include "commands/dispatcher.h"
#include "cameras/commands/camera_commands.h"
#include "media/media_permission.h"
#include "startup/navigation_guard.h"
#include "overlay/overlay_commands.h"
#include "recording/recording_save_commands.h"
#include "startup/setup.h"
#include "recording/take_journal.h"
#ifdef OV_TEST_HOOKS
#include "startup/test_relay_origin.h"
#include "startup/test_without_window.h"
#endif
#include "updates/update_commands.h"
#include "webhost/app.h"
#include "webhost/bench_trace.h"
#include "commands/window_labels.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

struct ContextBuild {
  std::optional<ov::Result<webhost::AppConfig>> config;
};

// The application context: the compiled-in configuration, and the asset table checked for the
// first page. Start-up ends with code 101 when either is unusable.
ContextBuild build_context() {
  ContextBuild result;
  result.config = webhost::parse_config(kAppConfigJson);
  if (*result.config && !webhost::embedded_assets().find("/index.html"))
    result.config = ov::fail("the embedded pages are missing index.html");
  if (!result.config || !*result.config) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 result.config ? result.config->error().c_str() : "not built");
    std::exit(101);
  }
  return result;
}

int run_program(std::vector<std::string> launch_args) {
  // The state and the application live until the process ends and are let go with it: a held
  // keep-awake is not released at exit, and a task still waiting on a service does not hold
  // up the exit.
  auto* state = new ov::AppState();
  state->launch_args = std::move(launch_args);
  // The account-service client, the key store and the keep-awake backend.
  state->api_client = ov::net::build_http_client(OV_USER_AGENT);
  if (!state->api_client) fail_start("failed to build http client");
  state->key_store = ov::platform::make_secret_service_key_store();
  state->power_assertions = ov::make_dbus_power_assertions();
  // The camera-service handle, empty: no service yet.
  state->camera_service = std::make_shared<ov::cameras::BuiltinCameraService>();

  // What the application is built with: the navigation policy, the overlay window's limits,
  // the command handler, the setup step, WebKit's capture check and the exit steps.
  webhost::AppHooks hooks;
  hooks.navigation_check = ov::allow_navigation;
  hooks.top_frame_check = ov::allow_top_frame;
  hooks.geometry_deny = {ov::kOverlayLabel};
  // The overlay window may send only its own reports (ticks, input, geometry, camera answers).
  hooks.may_emit = ov::overlay_may_emit;
  hooks.has_command = [](std::string_view name) { return ov::find_command(name) != nullptr; };
  webhost::App* app_ptr = nullptr;
  ov::AppState* st = state;
  hooks.handle_command = [&app_ptr, st](webhost::CommandRequest req, webhost::Responder respond) {
    ov::dispatch_command(*app_ptr, *st, std::move(req), std::move(respond));
  };
  hooks.on_ready = [st](webhost::App& app) {
    auto service = st->camera_service;
    auto env = ov::camera_launch_env(app);
    auto start_cameras = [service, env] { (void)ov::cameras::launch_builtin_service(*service, env); };
    if (auto set = ov::setup_app(app, *st, start_cameras); !set) fail_start("Failed to setup app: " + set.error());
  };
  // WebKit's capture requests follow the media-access record.
  hooks.may_capture = [st](const std::string& kind) { return ov::media_capture_allowed(st->media, kind); };
  hooks.on_exit = [st](webhost::App& app) {
    // A take still streaming keeps what was written, under the name the user chose.
    if (st->save_files) ov::finish_open_stream(st->stream_save, *st->save_files);
    // After the window geometry was saved: stop the built-in camera service, once its start
    // (which holds the service's lock while it waits for readiness) is over.
    ov::finish_camera_start(*st);
    ov::cameras::stop_builtin_service(*st->camera_service, ov::camera_launch_env(app));
  };

  // The application context.
  ContextBuild context = build_context();
  webhost::bench::mark("context-built");
#ifdef OV_TEST_HOOKS
  if (auto origin = ov::test_relay_origin_from_env()) ov::use_test_relay_origin(context.config->value(), hooks, *origin);
  ov::drop_test_window(context.config->value());
#endif

  // The application.
  if (auto display = webhost::init_toolkit(); !display) fail_start("error while building " OV_PRODUCT_NAME ": " + display.error());
  webhost::App& app = *new webhost::App(std::move(context.config->value()), webhost::embedded_assets(), std::move(hooks));
  app_ptr = &app;
  // Streamed takes leave a note here while they record, so a crash loses none of them.
  state->take_journal_folder = app.state_dir() / ov::kTakeJournalFolder;
  state->save_dialog = ov::make_app_save_dialog(app);
  state->save_files = std::make_shared<ov::FileCalls>();
  // The media-access record lives in the data folder and is read and written on the blocking
  // pool; its questions belong to "main".
  state->media.access = ov::platform::make_linux_media_access(
      app.data_dir() / "media-access.json",
      [&app](const webhost::Question& question, webhost::Answer answer) {
        webhost::Question q = question;
        q.window = ov::kMainLabel;
        app.ask(q, std::move(answer));
      },
      [&app](std::function<void()> job) { app.blocking().post(std::move(job)); });

  // The event loop owns the main thread from here on.
  return app.run();
}

}  // namespace

int main(int argc, char** argv) {
  webhost::bench::mark("main");
  std::signal(SIGPIPE, SIG_IGN);
  // A staged update is installed before anything else runs; on success the new program takes
  // this process's place.
  ov::install_staged_update_at_launch(argv);
  int code = run_program(ov::launch_args_of(argc, argv));
  std::fflush(stdout);
  // Worker tasks may still be running; the process ends with the requested code.
  std::_Exit(code);
}
