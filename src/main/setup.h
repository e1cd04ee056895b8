#pragma once

#include "webhost/result.h"

namespace webhost {
class App;
}

namespace ov {

// The setup step, run once on the main thread when both windows exist. Fails when start-up
// must end.
webhost::Status setup_app(webhost::App& app);

// Closing "main" ends the application with exit code 0, without asking the page.
void attach_main_window_events(webhost::App& app);

}  // namespace ov
