// The program's command table: every command a page may invoke, whether it runs as a task,
// and the function that answers it. Owners declare their command functions in their own
// headers and add one row to the table in command_table.cpp.
#pragma once

#include "commands/app_state.h"
#include "commands/command.h"

#include <span>

namespace webhost {
class App;
}

namespace ov {

struct CommandContext {
  AppState& state;
  webhost::App& app;
};

using CommandFn = Outcome (*)(const Invocation&, CommandContext&);

// Where a task runs.
enum class Lane {
  shared,    // the worker pool
  in_order,  // after every earlier call of such tasks has ended, in the order the calls came
  proxied,   // the pool of the pages' account-service requests, which may each wait a minute
             // for an answer: the other tasks never queue behind them
};

struct CommandSpec {
  const char* name;
  bool task;  // true: started on a pool (its lane); false: answered on the main thread
  CommandFn fn;
  Lane lane = Lane::shared;
};

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

}  // namespace ov
