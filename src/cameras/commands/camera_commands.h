// The camera commands: the built-in service session, the bridge client and setup operations.
#pragma once

#include "commands/commands.h"
#include "cameras/service/builtin_service.h"

namespace ov {

// Where the built-in service's runtime and data folder are, for this program.
cameras::LaunchEnv camera_launch_env(webhost::App& app);

// Starts or reuses the built-in service on the blocking pool and waits for it.
ov::Result<nlohmann::json> builtin_service_session(AppState& state, webhost::App& app);

Outcome cmd_lensgate_bundled(const Invocation& inv, CommandContext& ctx);
Outcome cmd_lensgate_state(const Invocation& inv, CommandContext& ctx);
Outcome cmd_lensgate_record(const Invocation& inv, CommandContext& ctx);
Outcome cmd_lensgate_frame(const Invocation& inv, CommandContext& ctx);
Outcome cmd_lensgate_setup(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
