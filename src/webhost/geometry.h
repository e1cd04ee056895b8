// Plain geometry records the desktop layer hands out. Monitors keep physical pixels and their scale;
// window figures are in logical units.
#pragma once

namespace webhost {

struct Monitor {
  double x = 0, y = 0, width = 0, height = 0;  // physical pixels
  double scale = 1.0;
};

struct Point {
  double x = 0, y = 0;
};

struct Size {
  double width = 0, height = 0;
};

}  // namespace webhost
