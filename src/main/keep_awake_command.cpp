/*
 * Switches the keep-awake hold on and off. The command reads its flag, fetches one process-wide
 * backend, made on first use, and changes the slot in the application state from inside the slot's
 * `with` call. Either both assertions are held or neither is.
 */
#include "keep_awake_command.h"

#include <mutex>

namespace ov {
namespace {

std::mutex g_backend_mutex;
std::unique_ptr<PowerAssertions> g_backend;

// The mutex covers creation and replacement, not use: the reference is good only until
// set_power_assertions replaces the backend.
PowerAssertions& backend() {
  std::lock_guard<std::mutex> g(g_backend_mutex);
  if (!g_backend) g_backend = make_dbus_power_assertions();
  return *g_backend;
}

}  // namespace

void set_power_assertions(std::unique_ptr<PowerAssertions> b) {
  std::lock_guard<std::mutex> g(g_backend_mutex);
  g_backend = std::move(b);
}

KeepAwakeAnswer set_keep_awake(LockedSlot<std::shared_ptr<KeepAwakeHold>>& slot, PowerAssertions& assertions, bool on) {
  KeepAwakeAnswer answer;
  std::string lock_error;
  bool entered = slot.with(
      [&](std::optional<std::shared_ptr<KeepAwakeHold>>& held) {
        if (!on) {
          held.reset();  // releases both assertions
          answer.held = false;
          return;
        }
        // A second "on" keeps the existing hold and takes no new assertions.
        if (held && *held) {
          answer.held = true;
          return;
        }
        auto hold = std::make_shared<KeepAwakeHold>();
        AssertionRequest request{AssertionKind::Display, hold->app_name, hold->identifier, kKeepAwakeReason};
        hold->display = assertions.take(request, answer.error);
        // The second assertion is requested only after the first succeeds, so the error kept comes
        // from the request that failed.
        if (hold->display) {
          request.kind = AssertionKind::SystemIdle;
          hold->system_idle = assertions.take(request, answer.error);
        }
        if (!hold->display || !hold->system_idle) {
          answer.ok = false;  // `hold` goes out of scope here, giving back what was taken
          held.reset();
          return;
        }
        held = std::move(hold);
        answer.held = true;
      },
      lock_error);
  // The callback did not run, so the slot is unchanged and its lock error is the answer.
  if (!entered) return {false, false, lock_error};
  return answer;
}

Outcome cmd_set_keep_awake(const Invocation& inv, CommandContext& ctx) {
  bool on = false;
  if (auto e = read_bool(inv, "on", on)) return Outcome::failure(*e);
  KeepAwakeAnswer a = set_keep_awake(ctx.state.keep_awake, backend(), on);
  if (!a.ok) return Outcome::failure(a.error);
  return Outcome::success(a.held);
}

}  // namespace ov
