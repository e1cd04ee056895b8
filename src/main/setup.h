#pragma once

#include <optional>
#include <string>

namespace webhost {
class App;
}

namespace ov {

// The setup step, run once on the main thread when both windows exist. Answers the error
// text when start-up must end.
std::optional<std::string> setup_app(webhost::App& app);

// Closing "main" ends the application with exit code 0, without asking the page.
void attach_main_window_events(webhost::App& app);

}  // namespace ov
