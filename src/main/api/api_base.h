#pragma once

#include <string>

namespace ov {

// KV_API_BASE when set and valid UTF-8, taken as given; else the built-in account-service origin.
// Read again at every use.
std::string api_base();

}  // namespace ov
