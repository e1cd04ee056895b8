#pragma once

#include <string>
#include <string_view>

namespace ov {

// SHA-256 of the key's bytes as 64 lower-case hexadecimal digits: how a sign-out marker names
// the key it removes without holding the key.
std::string device_key_fingerprint(std::string_view key);

}  // namespace ov
