/*
 * Asks GLib alone, so no window toolkit has to be started.
 */
#include "platform/user_folders.h"

#include <glib.h>

namespace ov::platform {

std::filesystem::path user_data_folder() { return g_get_user_data_dir(); }

}  // namespace ov::platform
