#pragma once

#include "webhost/gtk/native.h"

namespace webhost {

class App;

// Registers the asset scheme (pages) and the ipc scheme (raw-byte commands) on the context,
// both secure and CORS-enabled.
void register_schemes(App& app, WebKitWebContext* context);

}  // namespace webhost
