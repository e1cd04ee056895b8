/*
 * Connects the updater to the running program. Checks, whether posted at start-up or asked for by
 * a page, build their settings in update_settings and end in check_and_stage_update; the launch
 * path installs what an earlier check staged and replaces the process.
 */
#include "updates/update_commands.h"

#include "build_config.h"
#include "commands/app_commands.h"
#include "platform/user_folders.h"
#include "webhost/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ov {
std::filesystem::path updates_folder() {
  return platform::user_data_folder() / OV_IDENTIFIER / "updates";
}

update::UpdateSettings update_settings(const webhost::App& app, AppState& state) {
  update::UpdateSettings st;
  st.endpoints = app.config().update_endpoints;
  st.pubkey = app.config().update_pubkey;
#ifdef OV_TEST_HOOKS
  if (const char* feed = std::getenv("OV_TEST_UPDATE_FEED")) st.endpoints = {feed};
  if (const char* key = std::getenv("OV_TEST_UPDATE_PUBKEY")) st.pubkey = key;
#endif
  st.current_version = OV_VERSION;
  st.folder = updates_folder();
  st.user_agent = OV_USER_AGENT;
  // One mutex for both kinds of check, so a page's request waits for a running start-up check
  // instead of being refused.
  st.in_process = &state.update_check;
  return st;
}

void background_update_check(webhost::App& app, AppState& state) {
  // Settings are gathered before posting and moved into the task; app is captured by reference and
  // must outlive it.
  update::UpdateSettings st = update_settings(app, state);
  app.workers().post([&app, st = std::move(st)] {
    update::UpdateOutcome out = update::check_and_stage_update(st);
    switch (out.kind) {
      case update::UpdateOutcome::Kind::Failed:
        write_stdout_line("[updater] skipped: " + out.text);
        break;
      case update::UpdateOutcome::Kind::UpToDate:
        write_stdout_line("[updater] up to date");
        break;
      case update::UpdateOutcome::Kind::Staged:
        write_stdout_line("[updater] " + out.text + " staged; applies on next launch");
        webhost::run_on_main([&app, version = out.text] { app.emit_all("kv:update-ready", version); });
        break;
    }
  });
}

void install_staged_update_at_launch(char** argv) {
  std::error_code ec;
  // Resolved before installing, because the swap moves the running folder aside and the link would
  // then name the moved path.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  update::InstallAtLaunch done = update::install_staged_update(updates_folder(), OV_VERSION, self.parent_path());
  if (!done.message.empty()) write_stdout_line(done.message);
  if (!done.program) return;
  // execv discards unflushed stdio buffers, so the install message would be lost. It returns only
  // on failure; on success the new program finds the record already cleared and does not install
  // again.
  std::fflush(stdout);
  execv(done.program->c_str(), argv);
  write_stdout_line("[updater] the installed program could not be started; this launch goes on with the running one");
}

Outcome cmd_check_for_updates(const Invocation&, CommandContext& ctx) {
  update::UpdateOutcome out = update::check_and_stage_update(update_settings(ctx.app, ctx.state));
  switch (out.kind) {
    case update::UpdateOutcome::Kind::Failed:
      return Outcome::failure(out.text);
    case update::UpdateOutcome::Kind::UpToDate:
      return Outcome::success(nullptr);
    case update::UpdateOutcome::Kind::Staged:
      break;
  }
  // May be a version staged by an earlier check, not necessarily one downloaded now.
  return Outcome::success(out.text);
}

Outcome cmd_update_staged(const Invocation&, CommandContext&) {
  auto v = update::staged_version(updates_folder(), OV_VERSION);
  if (!v) return Outcome::success(nullptr);
  return Outcome::success(*v);
}

}  // namespace ov
