/*
 * Carries out the page's commands on the overlay window and decides which events that window may
 * send. Each command looks the window up by label and fails if it is missing, then reads its
 * arguments before changing anything. Sizes and positions pass through pure helper functions that
 * clamp them and bring off-screen positions back. Showing and measuring answer with the window's
 * bounds; the other commands answer with plain success or the window's error.
 */
#include "overlay/overlay_commands.h"

#include "webhost/app.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ov {
namespace {

// Limits a coordinate to -32767..32767, so 40000 becomes 32767 and -40000 becomes -32767.
double clamp_coord(double v) { return std::clamp(v, -kOverlayMaxCoord, kOverlayMaxCoord); }

webhost::Window* overlay_window(CommandContext& ctx) { return ctx.app.window(kOverlayLabel); }

// Stops at the first geometry reading that fails, so a caller gets a full set of bounds or an
// error, never a partly filled one.
ov::Result<OverlayBounds> measure(webhost::Window& w) {
  auto pos = w.outer_position();
  if (!pos) return ov::fail(pos.error());
  auto outer = w.outer_size();
  if (!outer) return ov::fail(outer.error());
  auto inner = w.inner_size();
  if (!inner) return ov::fail(inner.error());
  // The desktop layer's figures are logical already.
  OverlayBounds b;
  b.x = pos.value().x;
  b.y = pos.value().y;
  b.width = outer.value().width;
  b.height = outer.value().height;
  b.inner_width = inner.value().width;
  b.inner_height = inner.value().height;
  b.visible = w.visible();
  b.decorated = w.decorated();
  b.focused = w.focused();
  return b;
}

Outcome answer_bounds(webhost::Window& w) {
  auto b = measure(w);
  if (!b) return Outcome::failure(b.error());
  return Outcome::success(to_ordered_json(b.value()));
}

Outcome answer(const ov::Status& s) { return s ? Outcome::success() : Outcome::failure(s.error()); }

}  // namespace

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

// Goes through text because the two json types differ. Plain json sorts its keys, so the published
// order holds only for the ordered form.
void to_json(nlohmann::json& j, const OverlayBounds& b) {
  j = nlohmann::json::parse(to_ordered_json(b).dump());
}

// The minimum is itself capped first, since std::clamp needs its lower bound not above its upper
// one. With a minimum width of 200, a width of 50 becomes 200 and 40000 becomes 32767; a minimum
// of 50000 gives 32767 for any width.
webhost::Size clamp_overlay_size(double width, double height, webhost::Size min) {
  return {std::clamp(width, std::min(min.width, kOverlayMaxCoord), kOverlayMaxCoord),
          std::clamp(height, std::min(min.height, kOverlayMaxCoord), kOverlayMaxCoord)};
}

webhost::Size overlay_minimum_size(const webhost::AppConfig& config) {
  const webhost::WindowConfig* wc = config.window(kOverlayLabel);
  return wc ? webhost::Size{wc->min_width, wc->min_height} : webhost::Size{};
}

// A null `fallback` means the first monitor in the list. The request stands when `keep_on_screen`
// returns nothing, and the clamp comes last so that it also covers a moved position.
Point overlay_target_position(double x, double y, double outer_width, const std::vector<Monitor>& monitors,
                              const Monitor* fallback) {
  Point p{x, y};
  if (!monitors.empty()) {
    const Monitor& f = fallback ? *fallback : monitors.front();
    if (auto moved = keep_on_screen(x, y, outer_width, monitors, f)) p = *moved;
  }
  return {clamp_coord(p.x), clamp_coord(p.y)};
}

// Windows other than the overlay may send anything. For the overlay the full event name must match
// a list entry exactly, so a new overlay event has to be added here before it gets through.
bool overlay_may_emit(const std::string& source, const std::string& event) {
  if (source != kOverlayLabel) return true;
  static constexpr std::array<std::string_view, 9> kAllowed = {
      "kv:overlay-tick", "kv:overlay-wheel", "kv:overlay-scroll", "kv:overlay-key",   "kv:overlay-geom",
      "kv:cam-need",     "kv:cam-answer",    "kv:cam-ice-back",   "kv:selftest-pong"};
  return std::find(kAllowed.begin(), kAllowed.end(), event) != kAllowed.end();
}

Outcome cmd_overlay_show(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  bool focus = false;
  auto focus_arg = read_bool(inv, "focus");
  if (!focus_arg) return Outcome::failure(focus_arg.error());
  focus = std::move(focus_arg).value();
  // Read before showing, so the steps below restore the state the window had when the command came
  // in.
  bool was_on_top = w->keep_above();
  if (auto shown = w->show(focus); !shown) return Outcome::failure(shown.error());
  // The steps after showing are best effort: their failures are ignored.
  if (w->minimised()) (void)w->unminimise();
  // Without focus the window is shown without taking the keyboard: it is not presented, and the
  // workspace is given the focus back.
  if (focus) (void)w->focus();
  // Keep-above is switched off and on again, which ends where it began; a window that was not kept
  // above is left as it is.
  if (was_on_top) {
    (void)w->set_keep_above(false);
    (void)w->set_keep_above(true);
  }
  // Handing the keyboard back raises the workspace with it; the overlay then goes back on top of
  // it, or it would stay hidden behind the window it was shown over.
  if (!focus) {
    // Skipped when the workspace already has the focus. The raise after it runs either way.
    if (webhost::Window* main = ctx.app.window(kMainLabel); main && !main->focused()) (void)main->focus();
    (void)w->raise();
  }
  // Measured after all the steps, so the answer shows the final state. If measuring fails, the
  // command fails although the window is already shown.
  return answer_bounds(*w);
}

Outcome cmd_overlay_hide(const Invocation&, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  return answer(w->hide());
}

Outcome cmd_overlay_focus(const Invocation&, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  return answer(w->focus());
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
  auto width_arg = read_number(inv, "width");
  if (!width_arg) return Outcome::failure(width_arg.error());
  width = std::move(width_arg).value();
  auto height_arg = read_number(inv, "height");
  if (!height_arg) return Outcome::failure(height_arg.error());
  height = std::move(height_arg).value();
  webhost::Size s = clamp_overlay_size(width, height, overlay_minimum_size(ctx.app.config()));
  // The size is the window's outer one (as the page's resizeTo and the remembered box mean
  // it): the window manager's frame comes off, or the overlay would grow by a title bar each time.
  auto outer = w->outer_size();
  auto inner = w->inner_size();
  // The frame is outer minus inner, never below zero, and counts as zero if either reading failed.
  // With an outer height of 330 and an inner one of 300 it is 30, so a request for 330 passes 300
  // to `set_size`.
  double frame_w = outer && inner ? std::max(0.0, outer.value().width - inner.value().width) : 0.0;
  double frame_h = outer && inner ? std::max(0.0, outer.value().height - inner.value().height) : 0.0;
  // At least 1 in each direction, even where the frame is as large as the requested size.
  return answer(w->set_size(std::max(1.0, s.width - frame_w), std::max(1.0, s.height - frame_h)));
}

Outcome cmd_overlay_set_position(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  double x = 0, y = 0;
  auto x_arg = read_number(inv, "x");
  if (!x_arg) return Outcome::failure(x_arg.error());
  x = std::move(x_arg).value();
  auto y_arg = read_number(inv, "y");
  if (!y_arg) return Outcome::failure(y_arg.error());
  y = std::move(y_arg).value();
  std::vector<Monitor> monitors = ctx.app.monitors();
  auto size = w->outer_size();
  // The width only helps to judge whether the window is on a monitor, so an unreadable size falls
  // back to 1000 instead of failing the command.
  double width = size ? size.value().width : kOverlayFallbackWidth;
  std::optional<Monitor> fallback;
  // An off-screen request is brought back to the monitor the workspace is on. Without a workspace
  // window or a known monitor, a null pointer goes on and the first monitor serves.
  if (webhost::Window* main = ctx.app.window(kMainLabel)) fallback = main->current_monitor();
  Point p = overlay_target_position(x, y, width, monitors, fallback ? &*fallback : nullptr);
  return answer(w->set_position(p.x, p.y));
}

Outcome cmd_overlay_set_always_on_top(const Invocation& inv, CommandContext& ctx) {
  webhost::Window* w = overlay_window(ctx);
  if (!w) return Outcome::failure(kOverlayNotFound);
  bool on = false;
  auto on_top_arg = read_bool(inv, "onTop");
  if (!on_top_arg) return Outcome::failure(on_top_arg.error());
  on = std::move(on_top_arg).value();
  return answer(w->set_keep_above(on));
}

}  // namespace ov
