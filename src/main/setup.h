#pragma once

#include "webhost/result.h"

#include <functional>

namespace webhost {
class App;
}

namespace ov {

// The setup step, run once on the main thread when both windows exist. Fails when start-up
// must end. `start_camera_service` runs once on a thread of its own.
webhost::Status setup_app(webhost::App& app, std::function<void()> start_camera_service = {});

// Closing "main" ends the application with exit code 0, without asking the page.
void attach_main_window_events(webhost::App& app);

}  // namespace ov
