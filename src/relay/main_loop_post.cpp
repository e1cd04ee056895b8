/*
 * Runs boxed work on the default main context, at once if the calling thread already owns it.
 */
#include "relay/main_loop_post.h"

#include "common/boxed_callback.h"

#include <glib.h>

namespace relay {

void post_to_main_loop(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, ov::run_boxed_task_once, ov::BoxedTask::box(std::move(work)),
                             ov::BoxedTask::release);
}

}  // namespace relay
