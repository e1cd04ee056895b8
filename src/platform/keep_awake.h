// Power assertions that keep the display and the machine awake while a presenter reads.
// On Linux they are D-Bus inhibitors: the display through org.freedesktop.ScreenSaver on the
// session bus, system idle through logind's "idle" inhibitor on the system bus.
#pragma once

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
  // Takes one assertion. On failure answers null and sets `error` to "builder: " (the request
  // could not be described) or "system: " (the system refused or did not answer) followed by
  // the underlying error.
  virtual std::unique_ptr<PowerAssertion> take(const AssertionRequest& request, std::string& error) = 0;
};

// The D-Bus backend. Every bus call waits at most `timeout_ms`, so a caller on the main loop
// never waits long on an unresponsive service.
std::unique_ptr<PowerAssertions> make_dbus_power_assertions(int timeout_ms = 500);

}  // namespace ov
