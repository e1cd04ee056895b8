// Waits on a condition rather than on time: polls until it holds or the deadline passes. The
// one deadline is far above what any of these waits takes on an idle machine, so only a test
// that is failing reaches it, even in the sanitizer build on two busy CPUs.
#pragma once

#include <chrono>
#include <thread>

namespace ovtest {

inline constexpr std::chrono::seconds kWaitDeadline{60};

template <class Condition>
bool eventually(Condition&& holds, std::chrono::steady_clock::duration deadline = kWaitDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ovtest
