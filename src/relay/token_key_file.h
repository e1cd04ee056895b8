// The secret shared with the local account service: 32 bytes kept as 64 lower-case hex
// characters in a file only the user can read.
#pragma once

#include <array>
#include <string>

#include "common/result.h"

namespace relay {

using TokenKey = std::array<unsigned char, 32>;

// OV_VOICE_TOKEN_KEY_FILE, else the services folder under the XDG data folder.
std::string default_token_key_path();

// Reads the key, or creates it (exclusively, mode 0600) when no one has yet.
ov::Result<TokenKey> load_or_create_token_key(const std::string& path);

}  // namespace relay
