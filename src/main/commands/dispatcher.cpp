/*
 * Finds the command a request names, runs it at once or posts it to the pool of its lane, and
 * hands the outcome to the responder. Both routes go through run_command, so a command that throws
 * still produces an answer.
 */
#include "commands/dispatcher.h"

#include "webhost/app.h"

#include <exception>

namespace ov {

Outcome run_command(const CommandSpec& spec, const Invocation& inv, CommandContext& ctx) {
  try {
    return spec.fn(inv, ctx);
  } catch (const std::exception& e) {
    return Outcome::failure(std::string("command ") + spec.name + " failed: " + e.what());
  } catch (...) {
    return Outcome::failure(std::string("command ") + spec.name + " failed");
  }
}

void dispatch_command(webhost::App& app, AppState& state, webhost::CommandRequest request, webhost::Responder respond) {
  const CommandSpec* spec = find_command(request.command);
  if (!spec) {
    respond(Outcome::failure("Command " + request.command + " not found"));
    return;
  }
  if (!spec->task) {
    CommandContext ctx{state, app};
    respond(run_command(*spec, request, ctx));
    return;
  }
  webhost::TaskPool& pool = spec->lane == Lane::in_order  ? app.in_order()
                            : spec->lane == Lane::proxied ? app.proxied()
                                                          : app.workers();
  // The request and responder move into the task, as this call returns before it ends. app and
  // state are only referenced and must outlive the task; spec points into the static command
  // table.
  pool.post([&app, &state, spec, request = std::move(request), respond = std::move(respond)] {
    CommandContext ctx{state, app};
    respond(run_command(*spec, request, ctx));
  });
}

}  // namespace ov
