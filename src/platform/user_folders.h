// The user's folders as this desktop names them, for what runs before the program's window
// layer is up (the update installed at launch).
#pragma once

#include <filesystem>

namespace ov::platform {

// Where the user's application data goes ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path user_data_folder();

}  // namespace ov::platform
