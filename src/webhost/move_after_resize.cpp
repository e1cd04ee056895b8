#include "move_after_resize.h"

#include <algorithm>

namespace webhost {
namespace {

bool same(Size a, Size b) { return a.width == b.width && a.height == b.height; }

}  // namespace

bool MoveAfterResize::size_asked(Size asked, Size current) {
  Size granted{std::max(asked.width, minimum_.width), std::max(asked.height, minimum_.height)};
  // The size it has already brings no answer, unless another size is still on its way.
  if (same(granted, current) && !awaited_) return false;
  awaited_ = granted;
  return true;
}

std::optional<Point> MoveAfterResize::position_asked(Point p) {
  if (!awaited_) return p;
  kept_ = p;
  return std::nullopt;
}

std::optional<Point> MoveAfterResize::configured(Size size) {
  if (!awaited_ || !same(*awaited_, size)) return std::nullopt;
  return stop_waiting();
}

std::optional<Point> MoveAfterResize::stop_waiting() {
  awaited_.reset();
  std::optional<Point> p = kept_;
  kept_.reset();
  return p;
}

}  // namespace webhost
