// Test builds only: OV_TEST_WITHOUT_WINDOW names a configured window that the program starts
// without, so what answers for a missing window runs in the real program.
#pragma once

#include "webhost/config.h"

namespace ov {

// Takes the window the environment names out of the configuration; nothing else changes.
void drop_test_window(webhost::AppConfig& config);

}  // namespace ov
