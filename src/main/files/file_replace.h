// Whole-file writes that never leave a half-written file under the target's name.
#pragma once

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace ov {

// Writes `text` to "<target>.tmp" in the same folder and renames it onto `target`. When
// `durable`, the file is flushed to stable storage before the rename and the folder after it
// (a failure of the folder's flush is ignored: the rename itself has happened).
ov::Status replace_file(const std::filesystem::path& target, std::string_view text, bool durable);

// Creates the folder with all missing parents.
ov::Status create_folder(const std::filesystem::path& folder);

// Writes all of `data` to `fd`, retrying short and interrupted writes; 0, or the error number.
int write_all(int fd, std::string_view data);

// The operating system's description of an error number.
std::string os_error_text(int error_number);

}  // namespace ov
