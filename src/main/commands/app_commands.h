// The commands of the native host itself: logging, launch arguments, version, external links.
#pragma once

#include "commands/commands.h"
#include "common/console.h"
#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ov {

// The process's arguments after the program's own path (main keeps them in the state).
std::vector<std::string> launch_args_of(int argc, char** argv);

Outcome cmd_kv_log(const Invocation& inv, CommandContext& ctx);
Outcome cmd_launch_args(const Invocation& inv, CommandContext& ctx);
Outcome cmd_app_version(const Invocation& inv, CommandContext& ctx);
Outcome cmd_open_external(const Invocation& inv, CommandContext& ctx);

// "path must be root-relative" unless the path begins with one "/"; else the URL to open.
ov::Result<std::string> external_url_for(const std::string& path);

}  // namespace ov
