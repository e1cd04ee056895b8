// Milliseconds on the steady clock, for the relay's timing figures.
#pragma once

#include <chrono>

namespace relay {

using Clock = std::chrono::steady_clock;

inline long ms_since(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace relay
