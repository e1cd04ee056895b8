// Where a page's download is saved: the suggested name made safe and short enough for the file
// system, and a free name beside the files already in the folder.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace webhost {

// The longest file name, in bytes, that the common Linux file systems accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The last path part of `suggested` ("download" when nothing usable is left), cut to
// `max_bytes` bytes at a character boundary; the extension is kept when it is short.
std::string download_file_name(std::string_view suggested, std::size_t max_bytes = kMaxFileNameBytes);

// `folder`/`name`, or "stem (n).ext" for the first n whose file does not exist yet; every
// candidate fits the length limit. Fails with the file system's reason, never throws.
Result<std::filesystem::path> free_download_path(const std::filesystem::path& folder, const std::string& name,
                                                 std::size_t max_bytes = kMaxFileNameBytes);

}  // namespace webhost
