#include "commands.h"

#include "app_commands.h"

#include <array>

// Commands whose owners have not landed yet are simply absent: the framework answers
// "Command … not found" for them.

namespace ov {
namespace {

const CommandSpec kCommands[] = {
    {"kv_log", false, cmd_kv_log},
    {"launch_args", false, cmd_launch_args},
    {"app_version", false, cmd_app_version},
    {"open_external", false, cmd_open_external},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace ov
