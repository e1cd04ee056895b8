// The program's ends of the update check: the start-up check, the page's commands, and the
// install of a staged update at launch.
#pragma once

#include "commands/commands.h"
#include "updates/updater.h"

namespace webhost {
class App;
}

namespace ov {

// The updates folder inside the program's data folder.
std::filesystem::path updates_folder();

// The feed, key and folder of this build (a test build also reads OV_TEST_UPDATE_FEED and
// OV_TEST_UPDATE_PUBKEY, so tests can use a key of their own).
update::UpdateSettings update_settings(const webhost::App& app, AppState& state);

// Runs the check as a task; writes one "[updater]" line and, when a version was staged,
// announces it to every window as "kv:update-ready".
void background_update_check(webhost::App& app, AppState& state);

// Before anything else at launch: installs a staged update when this copy may be replaced
// and then starts the new program in this process's place. Returns when it did not.
void install_staged_update_at_launch(char** argv);

Outcome cmd_check_for_updates(const Invocation& inv, CommandContext& ctx);
// The version staged for the next launch, or null: a page that loads after the start-up check
// announced it learns of it here.
Outcome cmd_update_staged(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
