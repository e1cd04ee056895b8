// The id of this installation, sent with every sign-in; kept in "installation-id".
#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ov {

inline constexpr const char* kInstallationIdName = "installation-id";

// 8 to 64 characters, each one of A-Z, a-z, 0-9, "_" and "-".
bool is_valid_installation_id(std::string_view id);
// 16 bytes from the system's random source as a version-4 UUID, 32 lower-case hex digits.
ov::Result<std::string> new_installation_id();
// The id on file (white space at both ends trimmed) when it is valid; else a new one, written
// through a temporary file and a rename. Read afresh every time.
ov::Result<std::string> load_or_create_installation_id(const std::filesystem::path& folder);

}  // namespace ov
