#pragma once

#include "commands/commands.h"
#include "webhost/command_request.h"

namespace ov {

// The one handler of the program's commands: synchronous commands are answered here on the
// main thread, task commands on the worker pool. Every request is answered exactly once.
void dispatch_command(webhost::App& app, AppState& state, webhost::CommandRequest request, webhost::Responder respond);

// Runs one command function and turns an escaping exception into an error answer.
Outcome run_command(const CommandSpec& spec, const Invocation& inv, CommandContext& ctx);

}  // namespace ov
