// Lets the work queued on the default main loop run, for tests of code that posts to it.
#pragma once

#include <glib.h>

namespace ovtest {

inline void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace ovtest
