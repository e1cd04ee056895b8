// Test-only control surface, compiled into test builds (OV_TEST_HOOKS) only: a Unix socket
// named by OV_TEST_CONTROL taking one JSON request per line (evaluate script in a window, read
// window state, close or move a window, emit an event, choose a menu item, list the questions put
// to the user, answer the next save dialogs) and answering one JSON line each.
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
// When OV_TEST_DIALOGS names a file, message dialogs and save panels are not shown: each is
// written as one JSON line to that file plus ".log" and answered by the file's first line,
// which is then taken off: a button's label, or "save:" and a path; anything else closes it.
bool test_dialog_intercept(const Question& q, Answer& answer);
// Answers a save dialog from the answers queued over the control socket ("save-dialog"), else
// from OV_TEST_DIALOGS as above, and records what it was asked ("save-dialogs"); false (show
// the real dialog) when neither has an answer.
bool test_save_dialog_intercept(const SaveChoice& choice, SaveChosen& chosen);
#endif

}  // namespace webhost
