// set_keep_awake: the display and system-idle assertions held while a popped-out reader runs.
#pragma once

#include "commands.h"
#include "platform/keep_awake.h"

#include <memory>
#include <string>

namespace ov {

inline constexpr const char* kKeepAwakeReason = "Orlavoce session in progress";
inline constexpr const char* kKeepAwakeAppName = "Orlavoce";
inline constexpr const char* kKeepAwakeIdentifier = "net.kelvara.desktop";

// Both assertions, display first; giving up the hold releases them.
struct KeepAwakeHold {
  std::string app_name = kKeepAwakeAppName;
  std::string identifier = kKeepAwakeIdentifier;
  std::unique_ptr<PowerAssertion> display;
  std::unique_ptr<PowerAssertion> system_idle;
};

struct KeepAwakeAnswer {
  bool ok = true;
  bool held = false;  // a hold is in place after the call
  std::string error;
};

// The command's logic over any backend: idempotent on and off; a failed on leaves no hold.
KeepAwakeAnswer set_keep_awake(LockedSlot<std::shared_ptr<KeepAwakeHold>>& slot, PowerAssertions& backend, bool on);

// The backend the command uses (the D-Bus one unless replaced, e.g. by tests).
void set_power_assertions(std::unique_ptr<PowerAssertions> backend);

Outcome cmd_set_keep_awake(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
