#pragma once

#include "common/result.h"

#include <functional>

namespace webhost {
class App;
}

namespace ov {

struct AppState;

// The setup step, run once on the main thread when both windows exist. Fails when start-up
// must end. `start_camera_service` runs once on a thread of its own.
ov::Status setup_app(webhost::App& app, AppState& state, std::function<void()> start_camera_service = {});
// Waits for the camera service's start to end (it is bounded by the service's readiness wait),
// so the exit's stop finds the service it started.
void finish_camera_start(AppState& state);

// Closing "main" or quitting ends the application with exit code 0, unless the page's close guard
// answers "wait" (a take is being recorded or saved; the page closes the window itself once
// the take is saved). A live page is waited for however busy it is; a page that is gone (its
// web process ended) answers at once and does not hold the close. While the page has not
// answered, the user is asked every kCloseGuardAskMs whether to quit anyway (a page stuck for
// good would otherwise hold the program for ever).
inline constexpr unsigned kCloseGuardAskMs = 10000;
inline constexpr const char* kCloseUnansweredMessage = "Orlavoce is not answering while it closes. Quit anyway?";
inline constexpr const char* kCloseUnansweredDetail =
    "It may still be saving a recording; quitting now can cut the recording short.";
extern const char* const kCloseGuardScript;
void attach_main_window_events(webhost::App& app);

}  // namespace ov
