// The microphone and camera permission commands over the media-access layer, and the answer
// WebKit's capture requests get.
#pragma once

#include "commands/commands.h"
#include "media/media_prompts.h"
#include "platform/media_access.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ov {

// How long a permission prompt may stay open before the request answers false.
inline constexpr std::chrono::seconds kMediaPromptBound{120};

// The monotonic clock the prompt's deadline is measured on; tests pass their own.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() = 0;
  // Blocks on `cv` (whose mutex `lock` holds) until notified or `deadline`; may wake early.
  virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline) = 0;
};
MonotonicClock& system_monotonic_clock();

// "not-determined", "restricted", "denied", "authorized" for 0..3, else "unknown".
std::string media_status_text(int value);

std::string media_permission_status(platform::MediaAccess& access, std::string_view kind);
// Blocks until the user answers or the bound passes; true only for a grant within the bound.
bool request_media_permission(platform::MediaAccess& access, std::string_view kind,
                              MonotonicClock& clock = system_monotonic_clock());

// Forgets a refusal of the kind first, so the user is asked again (the program's "Allow" action).
bool ask_media_permission_again(platform::MediaAccess& access, std::string_view kind,
                                MonotonicClock& clock = system_monotonic_clock());

// The backend the capture check and the commands use (`state.media.access`, set once at start-up):
// its status ("unknown" without one).
std::string installed_media_status(const MediaState& media, std::string_view kind);
// WebKit may capture `kind` only while the record says "authorized".
bool media_capture_allowed(const MediaState& media, const std::string& kind);

Outcome cmd_media_permission_status(const Invocation& inv, CommandContext& ctx);
Outcome cmd_request_media_permission(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
