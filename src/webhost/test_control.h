// Test-only control surface, compiled into test builds (OV_TEST_HOOKS) only: a Unix socket
// named by OV_TEST_CONTROL taking one JSON request per line (evaluate script in a window, read
// window state, close or move a window, emit an event, choose a menu item, answer the next save dialogs) and answering one JSON line each.
#pragma once

#include "dialog.h"

#include <string>

namespace webhost {

class App;

#ifdef OV_TEST_HOOKS
void start_test_control(App& app);
// When OV_TEST_OPENER_LOG is set, URLs for the system opener are appended there instead.
bool test_opener_intercept(const std::string& url);
// Answers a save dialog from the answers queued over the control socket ("save-dialog"), and
// records what it was asked ("save-dialogs"); false (show the real dialog) when none is queued.
bool test_save_dialog_intercept(const SaveChoice& choice, SaveChosen& chosen);
#endif

}  // namespace webhost
