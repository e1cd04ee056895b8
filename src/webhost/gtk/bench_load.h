// Start-up benchmark (test builds): follows the first window's load and, once its page has
// loaded and its module scripts have run, prints the figures and ends the process.
#pragma once

#include <webkit2/webkit2.h>

namespace webhost::bench {

void watch_load(WebKitWebView* view);

}  // namespace webhost::bench
