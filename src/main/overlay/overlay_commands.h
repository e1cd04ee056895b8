// The overlay window's commands: show, hide, focus, measure, size, place and raise the window
// labelled "overlay", and which events that window's page may send.
#pragma once

#include "commands/commands.h"
#include "overlay/placement.h"
#include "commands/window_labels.h"

#include "webhost/config.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ov {

inline constexpr const char* kOverlayNotFound = "overlay window not found";

// Bound on sizes and coordinates handed to the window system (which takes 16-bit figures);
// anything larger is clamped before it becomes an integer.
inline constexpr double kOverlayMaxCoord = 32767;
// Outer width assumed when the window's size cannot be read.
inline constexpr double kOverlayFallbackWidth = 1000;

struct OverlayBounds {
  double x = 0, y = 0, width = 0, height = 0;
  double inner_width = 0, inner_height = 0;
  bool visible = false, decorated = false, focused = false;
};

// The members in their published order.
nlohmann::ordered_json to_ordered_json(const OverlayBounds& b);
void to_json(nlohmann::json& j, const OverlayBounds& b);

// Width and height as the window will get them: not above the window's configured minimum
// (`min`) becomes the minimum, and nothing beyond what the window system accepts.
webhost::Size clamp_overlay_size(double width, double height, webhost::Size min);
// The overlay window's minimum size, as the configuration gives it.
webhost::Size overlay_minimum_size(const webhost::AppConfig& config);
// The position the window goes to for a requested (x, y): kept when on some monitor, else
// brought back onto `fallback`; clamped to what the window system accepts. Without monitors
// the request stands (clamped).
Point overlay_target_position(double x, double y, double outer_width, const std::vector<Monitor>& monitors,
                              const Monitor* fallback);

// Event router rule: the overlay window may send only its own reports to the workspace.
bool overlay_may_emit(const std::string& source, const std::string& event);

Outcome cmd_overlay_show(const Invocation& inv, CommandContext& ctx);
Outcome cmd_overlay_hide(const Invocation& inv, CommandContext& ctx);
Outcome cmd_overlay_focus(const Invocation& inv, CommandContext& ctx);
Outcome cmd_overlay_bounds(const Invocation& inv, CommandContext& ctx);
Outcome cmd_overlay_set_size(const Invocation& inv, CommandContext& ctx);
Outcome cmd_overlay_set_position(const Invocation& inv, CommandContext& ctx);
Outcome cmd_overlay_set_always_on_top(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
