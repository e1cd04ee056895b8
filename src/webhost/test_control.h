// Test-only control surface, compiled into test builds (OV_TEST_HOOKS) only: a Unix socket
// named by OV_TEST_CONTROL taking one JSON request per line (evaluate script in a window, read
// window state, close or move a window, emit an event, choose a menu item, list the questions put
// to the user) and answering one JSON line each.
#pragma once

#include "dialog.h"

#include <string>

namespace webhost {

class App;

#ifdef OV_TEST_HOOKS
void start_test_control(App& app);
// When OV_TEST_OPENER_LOG is set, URLs for the system opener are appended there instead.
bool test_opener_intercept(const std::string& url);
// Remembers a question put to the user and its dialog, so the test control can list the
// questions ("questions") and answer one by its place in that list ("answer").
void test_record_question(const Question& question, void* dialog);
#endif

}  // namespace webhost
