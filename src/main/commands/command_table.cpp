#include "commands/commands.h"

#include "api/api_proxy.h"
#include "commands/app_commands.h"
#include "auth/auth_commands.h"
#include "diagnostics/diag_commands.h"
#include "recording/export_save_command.h"
#include "overlay/keep_awake_command.h"
#include "cameras/commands/camera_commands.h"
#include "overlay/overlay_commands.h"
#include "media/media_permission.h"
#include "recording/recording_save_commands.h"
#include "updates/update_commands.h"

#include <array>

// A command not in this table is answered "Command … not found" by the desktop layer.

namespace ov {
namespace {

const CommandSpec kCommands[] = {
    {"kv_log", false, cmd_kv_log},
    {"launch_args", false, cmd_launch_args},
    {"app_version", false, cmd_app_version},
    {"open_external", false, cmd_open_external},
    // Account service proxy.
    {"api_fetch", true, cmd_api_fetch, Lane::proxied},
    {"api_fetch_abort", false, cmd_api_fetch_abort},
    {"api_base_url", false, cmd_api_base_url},
    // Sign-in.
    {"auth_load", true, cmd_auth_load},
    {"auth_sign_in", true, cmd_auth_sign_in},
    {"auth_sign_out", true, cmd_auth_sign_out},
    // Overlay window and keep-awake.
    {"overlay_show", false, cmd_overlay_show},
    {"overlay_hide", false, cmd_overlay_hide},
    {"overlay_focus", false, cmd_overlay_focus},
    {"overlay_bounds", false, cmd_overlay_bounds},
    {"overlay_set_size", false, cmd_overlay_set_size},
    {"overlay_set_position", false, cmd_overlay_set_position},
    {"overlay_set_always_on_top", false, cmd_overlay_set_always_on_top},
    {"set_keep_awake", true, cmd_set_keep_awake, Lane::in_order},
    // microphone and camera permission
    {"media_permission_status", false, cmd_media_permission_status},
    {"request_media_permission", true, cmd_request_media_permission},
    // Recording saves. The dialog is awaited on a worker; writes, flushes and renames of large
    // files run on workers too, never on the main loop. The page sends a stream's chunks, its
    // end and its abort one after another, each after the previous one answered.
    {"save_recording", true, cmd_save_recording},
    {"save_stream_begin", true, cmd_save_stream_begin},
    {"save_stream_chunk", true, cmd_save_stream_chunk},
    {"save_stream_end", true, cmd_save_stream_end},
    {"save_stream_abort", true, cmd_save_stream_abort},
    // Exports and backups, saved where the user chooses.
    {"save_export", true, cmd_save_export},
    // Professional cameras.
    {"lensgate_bundled", true, cmd_lensgate_bundled},
    {"lensgate_state", true, cmd_lensgate_state},
    {"lensgate_frame", true, cmd_lensgate_frame},
    {"lensgate_record", true, cmd_lensgate_record},
    {"lensgate_setup", true, cmd_lensgate_setup},
    // Updates.
    {"check_for_updates", true, cmd_check_for_updates},
    {"update_staged", true, cmd_update_staged},
    // Diagnostics.
    {"kv_diag", false, cmd_kv_diag},
    {"diag_event", false, cmd_diag_event},
    {"export_diagnostics", true, cmd_export_diagnostics},
    {"probe_signup_account", false, cmd_probe_signup_account},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace ov
