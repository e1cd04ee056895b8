// Where windows go at start: the keep-on-screen rule and the overlay window's first place.
#pragma once

#include "webhost/geometry.h"

#include <optional>
#include <vector>

namespace ov {

using webhost::Monitor;
using webhost::Point;

inline constexpr double kKeepOnScreenMarginX = 160;
inline constexpr double kKeepOnScreenMarginY = 40;

// A monitor's box in logical units (position and size divided by its own scale factor).
struct LogicalBox {
  double x, y, width, height;
};
LogicalBox logical_box(const Monitor& m);

// nullopt: the window at logical (x, y) with width w is visible enough on some monitor and stays.
// Otherwise the position on `fallback` that brings it back.
std::optional<Point> keep_on_screen(double x, double y, double w, const std::vector<Monitor>& monitors,
                                    const Monitor& fallback);

struct ReaderPlacement {
  double x, y, width, height;  // logical
};

// The overlay window's first size and place: on the first monitor other than the main window's,
// else on the main window's monitor. nullopt without a main-window monitor.
std::optional<ReaderPlacement> place_reader(const std::optional<Monitor>& main_monitor,
                                            const std::vector<Monitor>& monitors);

}  // namespace ov
