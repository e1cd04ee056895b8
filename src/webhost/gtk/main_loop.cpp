/*
 * Runs a function on GLib's default main context, at once if the calling thread already owns it.
 */
#include "task_pool.h"

#include "common/boxed_callback.h"

#include <glib.h>

namespace webhost {

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, ov::run_boxed_task_once, ov::BoxedTask::box(std::move(fn)),
                             ov::BoxedTask::release);
}

}  // namespace webhost
