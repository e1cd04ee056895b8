/*
 * Turns the keep-awake hold on or off inside the slot's callback. Turning on takes the display
 * assertion, then the system-idle one, and stores the hold only when both succeed. The command
 * reads `on`, requires a power-assertion backend and passes on the result.
 */
#include "overlay/keep_awake_command.h"

namespace ov {

ov::Result<bool> set_keep_awake(LockedSlot<std::shared_ptr<KeepAwakeHold>>& slot, PowerAssertions& assertions,
                                     bool on) {
  // Each path through the callback sets this, so it can be dereferenced once the slot was entered.
  std::optional<ov::Result<bool>> answer;
  auto entered = slot.with([&](std::optional<std::shared_ptr<KeepAwakeHold>>& held) {
    if (!on) {
      held.reset();  // releases both assertions
      answer = false;
      return;
    }
    // An empty slot and a stored null pointer both count as no hold. With a real hold nothing is
    // taken again, so repeated "on" calls do not stack assertions.
    if (held && *held) {
      answer = true;
      return;
    }
    auto hold = std::make_shared<KeepAwakeHold>();
    AssertionRequest request{AssertionKind::Display, hold->app_name, hold->identifier, kKeepAwakeReason};
    auto display = assertions.take(request);
    if (!display) {
      held.reset();
      answer = ov::fail(display.error());
      return;
    }
    hold->display = std::move(display).value();
    request.kind = AssertionKind::SystemIdle;
    auto idle = assertions.take(request);
    if (!idle) {
      held.reset();
      answer = ov::fail(idle.error());  // `hold` goes out of scope here, giving back the display
      return;
    }
    hold->system_idle = std::move(idle).value();
    // Stored last, so the slot never contains a hold with just one of the two assertions.
    held = std::move(hold);
    answer = true;
  });
  if (!entered) return ov::fail(entered.error());
  return std::move(*answer);
}

Outcome cmd_set_keep_awake(const Invocation& inv, CommandContext& ctx) {
  bool on = false;
  auto on_arg = read_bool(inv, "on");
  if (!on_arg) return Outcome::failure(on_arg.error());
  on = std::move(on_arg).value();
  if (!ctx.state.power_assertions) return Outcome::failure("keeping the screen awake is not available");
  auto held = set_keep_awake(ctx.state.keep_awake, *ctx.state.power_assertions, on);
  if (!held) return Outcome::failure(held.error());
  return Outcome::success(held.value());
}

}  // namespace ov
