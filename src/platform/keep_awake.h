// Power assertions that keep the display and the machine awake while a presenter reads.
// On Linux they are D-Bus inhibitors: the display through org.freedesktop.ScreenSaver on the
// session bus, system idle through logind's "idle" inhibitor on the system bus.
#pragma once

#include "common/result.h"

#include <chrono>
#include <memory>
#include <string>

namespace ov {

enum class AssertionKind { Display, SystemIdle };

// One held assertion; destroying it gives it back to the system.
class PowerAssertion {
 public:
  virtual ~PowerAssertion() = default;
};

struct AssertionRequest {
  AssertionKind kind;
  std::string app_name;    // who holds it, as the system shows it
  std::string identifier;  // the application's identifier
  std::string reason;      // why, as the system shows it
};

class PowerAssertions {
 public:
  virtual ~PowerAssertions() = default;
  // Takes one assertion. A failure's text is "builder: " (the request could not be described)
  // or "system: " (the system refused or did not answer) followed by the underlying error.
  // Blocking: call it off the main loop.
  virtual ov::Result<std::unique_ptr<PowerAssertion>> take(const AssertionRequest& request) = 0;
};

// The D-Bus backend. Each take, from finding and connecting to the bus to the service's answer,
// and each release, ends within `deadline`.
std::unique_ptr<PowerAssertions> make_dbus_power_assertions(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

}  // namespace ov
