// Files written whole or in a stream go to a temporary file beside the chosen one first,
// renamed onto it only when complete, so a failed or abandoned save never harms a file that
// was there.
#pragma once

#include "common/result.h"
#include "files/file_replace.h"

#include <filesystem>
#include <span>
#include <string>
#include <utility>

namespace ov {

// Where the temporary file for `target` goes: a hidden name in the same folder.
std::filesystem::path temp_beside(const std::filesystem::path& target);
// Creates the temporary file beside `target`; answers its descriptor and path.
ov::Result<std::pair<int, std::filesystem::path>> create_temp(FileCalls& files, const std::filesystem::path& target);
// Writes `body` to `target` by way of a temporary file beside it.
ov::Status write_whole(FileCalls& files, const std::filesystem::path& target, std::span<const unsigned char> body);
// "<what> <path>: <the system's words for the error>".
std::string os_failure(const std::string& what, const std::filesystem::path& p, int error_number);

}  // namespace ov
