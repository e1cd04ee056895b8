// Hands work from a worker thread to the GLib main loop that owns the sockets.
#pragma once

#include <functional>

namespace relay {

void post_to_main_loop(std::function<void()> work);

}  // namespace relay
