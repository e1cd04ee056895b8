// The one place where the test build stands between the program and the user: it controls the
// running program over a socket, and answers dialogs and takes system-opener requests instead
// of the toolkit. Only test builds (OV_TEST_HOOKS) have one; the application asks it first.
#pragma once

#include "backend.h"
#include "dialog.h"

#include <memory>
#include <string>

namespace webhost {

class App;

class TestControl {
 public:
  virtual ~TestControl() = default;
  // After the configured windows exist.
  virtual void start() = 0;
  // Each answers true when it took the request, so the toolkit never sees it.
  virtual bool open_url(const std::string& url) = 0;
  virtual bool ask(const Question& question, Answer& answer) = 0;
  virtual bool choose_save_path(const SaveChoice& choice, SaveChosen& chosen) = 0;
  // A question the toolkit shows, and how to answer it while it is open.
  virtual void asked(const Question& question, AnswerOpen answer) = 0;
};

// The test build's control; null in a release build.
std::unique_ptr<TestControl> make_test_control(App& app);

}  // namespace webhost
