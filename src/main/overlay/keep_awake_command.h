// set_keep_awake: the display and system-idle assertions held while a popped-out reader runs.
#pragma once

#include "build_config.h"
#include "commands/commands.h"
#include "platform/keep_awake.h"

#include <memory>
#include <string>

namespace ov {

inline constexpr const char* kKeepAwakeReason = OV_PRODUCT_NAME " session in progress";

// Both assertions, display first; giving up the hold releases them.
struct KeepAwakeHold {
  std::string app_name = OV_PRODUCT_NAME;
  std::string identifier = OV_IDENTIFIER;
  std::unique_ptr<PowerAssertion> display;
  std::unique_ptr<PowerAssertion> system_idle;
};

// The command's logic over any backend: idempotent on and off; a failed on leaves no hold.
// Answers whether a hold is in place after the call. Blocking (the backend's bus calls).
ov::Result<bool> set_keep_awake(LockedSlot<std::shared_ptr<KeepAwakeHold>>& slot, PowerAssertions& backend, bool on);

// Runs as a task in the order the page asked (an "off" right after an "on" must win), so the bus
// calls never hold up the main loop.
Outcome cmd_set_keep_awake(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
