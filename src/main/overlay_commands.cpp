/*
 * Carries out the page's commands on the overlay window: showing, hiding, focusing, measuring,
 * sizing and placing it. Each command looks the window up by label first and fails when it does
 * not exist, then reads its arguments before changing anything, so a bad argument leaves the
 * window as it was. Sizes and positions go through the clamping helpers before they reach the
 * window, and measurements go back to the page as JSON.
 */
#include "overlay_commands.h"

#include "webhost/app.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ov {
namespace {

double clamp_coord(double v) { return std::clamp(v, -kOverlayMaxCoord, kOverlayMaxCoord); }

webhost::Window* overlay_window(CommandContext& ctx) { return ctx.app.window(kOverlayLabel); }

bool minimised(webhost::Window& w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk()));
  // The widget has no GdkWindow until it is realised, so a null one counts as not minimised.
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
}

// Reports failure through `error` and then returns default bounds, so a caller must look at
// `error` before using the result, as answer_bounds does.
OverlayBounds measure(webhost::Window& w, std::string& error) {
  OverlayBounds b;
  auto pos = w.outer_position();
  auto outer = w.outer_size();
  auto inner = w.inner_size();
  if (!pos || !outer || !inner) {
    error = "the window's position or size cannot be read";
    return b;
  }
  // The framework's figures are logical already (GTK works in logical units).
  b.x = pos->x;
  b.y = pos->y;
  b.width = outer->width;
  b.height = outer->height;
  b.inner_width = inner->width;
  b.inner_height = inner->height;
  b.visible = w.visible();
  b.decorated = gtk_window_get_decorated(w.gtk());
  b.focused = w.focused();
  return b;
}

Outcome answer_bounds(webhost::Window& w) {
  std::string error;
  OverlayBounds b = measure(w, error);
  if (!error.empty()) return Outcome::failure(error);
  return Outcome::success(to_ordered_json(b));
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the answer.
nlohmann::ordered_json to_ordered_json(const OverlayBounds& b) {
  nlohmann::ordered_json j;
  j["x"] = b.x;
  j["y"] = b.y;
  j["width"] = b.width;
  j["height"] = b.height;
  j["inner_width"] = b.inner_width;
  j["inner_height"] = b.inner_height;
  j["visible"] = b.visible;
  j["decorated"] = b.decorated;
  j["focused"] = b.focused;
  return j;
}

// The ordered and the plain JSON are different types, so the value crosses over as text. This
// keeps one list of fields for both, but the plain type sorts its keys by name.
void to_json(nlohmann::json& j, const OverlayBounds& b) {
  j = nlohmann::json::parse(to_ordered_json(b).dump());
}

webhost::Size clamp_overlay_size(double width, double height) {
  return {std::clamp(width, kOverlayMinWidth, kOverlayMaxCoord), std::clamp(height, kOverlayMinHeight, kOverlayMaxCoord)};
}

// With no monitors known there is nothing to test against, so the requested point is only clamped.
// Otherwise a null `fallback` means the first monitor receives a window that would be out of
// reach.
Point overlay_target_position(double x, double y, double outer_width, const std::vector<Monitor>& monitors,
                              const Monitor* fallback) {
  Point p{x, y};
  if (!monitors.empty()) {
    const Monitor& f = fallback ? *fallback : monitors.front();
    if (auto moved = keep_on_screen(x, y, outer_width, monitors, f)) p = *moved;
  }
  // Clamped last, so that the limit holds for the requested point and for a moved one alike.
  return {clamp_coord(p.x), clamp_coord(p.y)};
}

bool overlay_may_emit(const std::string& source, const std::string& event) {
  // The restriction applies to the overlay window alone; events from other sources pass whatever
  // their name. From the overlay, a name must match an entry of the list exactly, so a new overlay
  // event has to be added there.
  if (source != kOverlayLabel) return true;
  static constexpr std::array<std::string_view, 8> kAllowed = {
      "kv:overlay-tick", "kv:overlay-wheel", "kv:overlay-scroll", "kv:overlay-key",
      "kv:overlay-geom", "kv:cam-need",      "kv:cam-answer",     "kv:cam-ice-back"};
  return std::find(kAllowed.begin(), kAllowed.end(), event) != kAllowed.end();
}

Outcome cmd_overlay_show(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  bool focus = false;
  if (auto e = read_bool(inv, "focus", focus)) return Outcome::failure(*e);
  // Read before the window is shown, so that the steps below restore the state it had beforehand.
  bool was_on_top = w->keep_above();
  w->show(focus);
  if (minimised(*w)) gtk_window_deiconify(w->gtk());
  // Without focus the window is shown without taking the keyboard: it is not presented, and the
  // workspace is given the focus back.
  if (focus) w->focus();
  // Switching the state off and on again makes a fresh request for it after the window is shown;
  // setting true alone would ask for what is already set.
  if (was_on_top) {
    w->set_keep_above(false);
    w->set_keep_above(true);
  }
  if (!focus)
    if (webhost::Window* main = ctx.app.window("main")) main->focus();
  // Measured after the changes above, so the answer describes the window as it stands at the end
  // of the command.
  return answer_bounds(*w);
}

Outcome cmd_overlay_hide(const Invocation&, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  w->hide();
  return Outcome::success();
}

Outcome cmd_overlay_focus(const Invocation&, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  w->focus();
  return Outcome::success();
}

Outcome cmd_overlay_bounds(const Invocation&, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  return answer_bounds(*w);
}

Outcome cmd_overlay_set_size(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  double width = 0, height = 0;
  if (auto e = read_number(inv, "width", width)) return Outcome::failure(*e);
  if (auto e = read_number(inv, "height", height)) return Outcome::failure(*e);
  webhost::Size s = clamp_overlay_size(width, height);
  // The size is the window's outer one (as the page's resizeTo and the remembered box mean
  // it): the window manager's frame comes off, or each pop-out would grow by a title bar.
  auto outer = w->outer_size();
  auto inner = w->inner_size();
  // An outer size of 816 by 639 around an inner one of 800 by 600 gives a frame of 16 by 39, so a
  // request for 500 by 400 sets 484 by 361. If either size cannot be read, the frame counts as
  // zero.
  double frame_w = outer && inner ? std::max(0.0, outer->width - inner->width) : 0.0;
  double frame_h = outer && inner ? std::max(0.0, outer->height - inner->height) : 0.0;
  // The lower bound of 1 keeps the size positive when the frame is as large as the requested box.
  w->set_size(std::max(1.0, s.width - frame_w), std::max(1.0, s.height - frame_h));
  return Outcome::success();
}

Outcome cmd_overlay_set_position(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  double x = 0, y = 0;
  if (auto e = read_number(inv, "x", x)) return Outcome::failure(*e);
  if (auto e = read_number(inv, "y", y)) return Outcome::failure(*e);
  std::vector<Monitor> monitors = ctx.app.monitors();
  auto size = w->outer_size();
  // The visibility test needs the window's width to know where its right edge falls, so a fixed
  // width stands in when the real one cannot be read.
  double width = size ? size->width : kOverlayFallbackWidth;
  // Holds the monitor by value for the whole call, because overlay_target_position receives a
  // pointer to it.
  std::optional<Monitor> fallback;
  if (webhost::Window* main = ctx.app.window("main")) fallback = main->current_monitor();
  Point p = overlay_target_position(x, y, width, monitors, fallback ? &*fallback : nullptr);
  w->set_position(p.x, p.y);
  return Outcome::success();
}

Outcome cmd_overlay_set_always_on_top(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  bool on = false;
  if (auto e = read_bool(inv, "onTop", on)) return Outcome::failure(*e);
  w->set_keep_above(on);
  return Outcome::success();
}

}  // namespace ov
