// Keeps a window's position requests behind the size requests asked before them. A window
// manager applies a resize from wherever the window is when the request reaches it, and may push
// a window that grows past a screen edge back onto the screen from there: a position asked for
// right after a size, reaching it first, was undone that way. So while the window manager has
// not answered a resize, a position asked for waits, and goes out once the window has its size.
// Sizes are the window's content size in whole units, as the toolkit asks for them.
#pragma once

#include "geometry.h"

#include <optional>

namespace webhost {

class MoveAfterResize {
 public:
  // The window manager never makes the window smaller than `minimum`.
  explicit MoveAfterResize(Size minimum) : minimum_(minimum) {}

  // A size was asked for the shown window, which is `current` now. True when the window manager's
  // answer is awaited (the caller then gives it a deadline).
  bool size_asked(Size asked, Size current);
  // A position was asked for: it, when it may go out now; otherwise it is kept (the latest one).
  std::optional<Point> position_asked(Point p);
  // The window manager reported the window at `size`: a kept position that may go out now.
  std::optional<Point> configured(Size size);
  // The answer is no longer waited for (its deadline passed, or the window was hidden): the
  // kept position, which goes out now.
  std::optional<Point> stop_waiting();

  bool waiting() const { return awaited_.has_value(); }

 private:
  Size minimum_;
  std::optional<Size> awaited_;
  std::optional<Point> kept_;
};

}  // namespace webhost
