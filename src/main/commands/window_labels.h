// The labels of the program's two windows, as the configuration names them.
#pragma once

namespace ov {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kOverlayLabel = "overlay";

}  // namespace ov
