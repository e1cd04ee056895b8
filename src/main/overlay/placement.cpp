/*
 * Decides window positions by arithmetic on logical coordinates. Both placement functions convert
 * monitors to logical boxes first, so that positions, sizes and margins are compared in the same
 * unit.
 */
#include "overlay/placement.h"

#include <algorithm>

namespace ov {

LogicalBox logical_box(const Monitor& m) {
  double s = m.scale > 0 ? m.scale : 1.0;
  return {m.x / s, m.y / s, m.width / s, m.height / s};
}

std::optional<Point> keep_on_screen(double x, double y, double w, const std::vector<Monitor>& monitors,
                                    const Monitor& fallback) {
  for (const auto& m : monitors) {
    LogicalBox b = logical_box(m);
    // With a box spanning 0 to 1920 and w 400, x passes between -240 and 1760, both excluded. The
    // top edge may sit less than 40 above the box but must start above its bottom.
    if (x + w - kKeepOnScreenMarginX > b.x && x + kKeepOnScreenMarginX < b.x + b.width &&
        y + kKeepOnScreenMarginY > b.y && y < b.y + b.height)
      return std::nullopt;
  }
  LogicalBox f = logical_box(fallback);
  // std::clamp needs its upper bound to be no lower than its lower one; the max keeps that true
  // for a box narrower than the margin.
  double nx = std::clamp(x, f.x, std::max(f.x, f.x + f.width - kKeepOnScreenMarginX));
  double ny = std::clamp(y, f.y, std::max(f.y, f.y + f.height - kKeepOnScreenMarginY));
  return Point{nx, ny};
}

std::optional<ReaderPlacement> place_reader(const std::optional<Monitor>& main_monitor,
                                            const std::vector<Monitor>& monitors) {
  if (!main_monitor) return std::nullopt;
  const Monitor* target = &*main_monitor;
  bool other = false;
  for (const auto& m : monitors) {
    if (m.x != main_monitor->x || m.y != main_monitor->y) {
      target = &m;
      other = true;
      break;
    }
  }
  LogicalBox b = logical_box(*target);
  double width = other ? 0.86 * b.width : 0.78 * b.width;
  double height = other ? 0.72 * b.height : std::max(0.52 * b.height, 320.0);
  double x = b.x + (b.width - width) * 0.5;
  double y = b.y + std::max(0.05 * b.height, 24.0);
  return ReaderPlacement{x, y, width, height};
}

}  // namespace ov
