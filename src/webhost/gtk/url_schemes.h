// The URL schemes of the web context: ovapp:// serves the pages from the asset table, ipc://
// carries raw-byte commands.
#pragma once

#include <webkit2/webkit2.h>

namespace webhost {

class BackendHost;

// Registers the asset scheme (pages) and the ipc scheme (raw-byte commands) on the context,
// both secure and CORS-enabled.
void register_url_schemes(BackendHost& host, WebKitWebContext* context);

}  // namespace webhost
