/*
 * Removes the windows whose label equals OV_TEST_WITHOUT_WINDOW from the configuration; an unset
 * or empty variable, or a label that no window has, changes nothing.
 */
#ifdef OV_TEST_HOOKS
#include "startup/test_without_window.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ov {

void drop_test_window(webhost::AppConfig& config) {
  const char* value = std::getenv("OV_TEST_WITHOUT_WINDOW");
  if (!value || !*value) return;
  std::string_view label(value);
  std::erase_if(config.windows, [label](const webhost::WindowConfig& w) { return w.label == label; });
}

}  // namespace ov

#endif  // OV_TEST_HOOKS
