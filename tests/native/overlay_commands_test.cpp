/*
 * Checks the pure parts of the overlay window's commands: how its bounds are written as JSON, how
 * a requested size and position are brought into range, and which events each window may send.
 * Sizes are held between the configured minimum and a coordinate limit, and positions off every
 * screen are moved onto a fallback monitor. No window is opened; monitors are plain values, and
 * the minimum comes from the app's built-in configuration.
 */
#include "overlay/overlay_commands.h"

#include "build_config.h"
#include "webhost/config.h"

#include <gtest/gtest.h>

#include <limits>

using ov::Monitor;

namespace {

TEST(OverlayBounds, MembersInPublishedOrder) {
  ov::OverlayBounds b{10.5, -20, 1000, 650, 998, 620, true, false, true};
  // Compared as text because the order of members matters here. The plain `json` value below sorts
  // its keys, so only its size and values are checked.
  EXPECT_EQ(ov::to_ordered_json(b).dump(),
            R"({"x":10.5,"y":-20.0,"width":1000.0,"height":650.0,"inner_width":998.0,"inner_height":620.0,)"
            R"("visible":true,"decorated":false,"focused":true})");
  nlohmann::json j = b;  // the reply value carries the same members and values
  EXPECT_EQ(j.size(), 9u);
  EXPECT_EQ(j["inner_height"], 620.0);
  EXPECT_EQ(j["decorated"], false);
}

// The clamp the command applies, against the overlay window's minimum as configured.
TEST(OverlaySize, ClampedToTheConfiguredMinimumAndToWhatTheWindowSystemTakes) {
  auto config = webhost::parse_config(kAppConfigJson);
  ASSERT_TRUE(config) << config.error();
  const webhost::Size min = ov::overlay_minimum_size(config.value());
  const webhost::WindowConfig* overlay = config.value().window(ov::kOverlayLabel);
  // Must stop the test when the window is missing, since the pointer is used next.
  ASSERT_NE(overlay, nullptr);
  ASSERT_GT(overlay->min_width, 0);
  EXPECT_EQ(min.width, overlay->min_width);
  EXPECT_EQ(min.height, overlay->min_height);
  // The requested size, then the expected one. Width and height are clamped separately, and
  // fractions are kept: a width half a unit too small is raised while a height 0.25 above the
  // minimum stands.
  struct Case {
    double w, h, ew, eh;
  } cases[] = {
      {100, 80, min.width, min.height},                 // the smallest window
      {min.width, min.height, min.width, min.height},   // at the minimum: the minimum
      {min.width - 0.5, min.height + 0.25, min.width, min.height + 0.25},
      {min.width + 0.5, min.height + 0.25, min.width + 0.5, min.height + 0.25},
      {-5, -1e300, min.width, min.height},
      {1e300, 4e9, ov::kOverlayMaxCoord, ov::kOverlayMaxCoord},  // never overflows an int
  };
  for (const auto& c : cases) {
    auto s = ov::clamp_overlay_size(c.w, c.h, min);
    EXPECT_DOUBLE_EQ(s.width, c.ew) << c.w;
    EXPECT_DOUBLE_EQ(s.height, c.eh) << c.h;
  }
}

// In the second case x is 5360, beyond the right edge of both screens at 3360, so it becomes 1440
// - 160 = 1280 on the left monitor while y stays 100. In the fourth case the right monitor is the
// fallback, so x = 300 is also brought to that monitor's left edge, 1440.
TEST(OverlayPosition, KeepOnScreenAgainstTheMainWindowsMonitor) {
  const Monitor left{0, 0, 1440, 900, 1};
  const Monitor right{1440, 0, 1920, 1080, 1};
  const std::vector<Monitor> both{left, right};
  struct Case {
    const char* what;
    double x, y;
    const Monitor* fallback;
    double ex, ey;
  } cases[] = {
      {"on the second screen: kept", 2000, 100, &left, 2000, 100},
      {"far right of every screen: main's right edge - 160", 1440 + 1920 + 2000, 100, &left, 1280, 100},
      {"10 above the top: kept", 300, -10, &left, 300, -10},
      {"50 above the top: main's top edge", 300, -50, &right, 1440, 0},
      {"no main monitor: the first listed", -5000, 300, nullptr, 0, 300},
  };
  for (const auto& c : cases) {
    auto p = ov::overlay_target_position(c.x, c.y, 1000, both, c.fallback);
    EXPECT_DOUBLE_EQ(p.x, c.ex) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.ey) << c.what;
  }
}

TEST(OverlayPosition, SmallFallbackAndNoMonitors) {
  // Keeping 160 units visible would put x at 100 + 150 - 160 = 90, left of the monitor, so its
  // edge 100 is used. Likewise y would be 200 + 30 - 40 = 190 and becomes 200.
  const Monitor tiny{100, 200, 150, 30, 1};
  auto p = ov::overlay_target_position(9000, 9000, 1000, {tiny}, &tiny);
  EXPECT_DOUBLE_EQ(p.x, 100);  // narrower than 160: its left edge
  EXPECT_DOUBLE_EQ(p.y, 200);  // lower than 40: its top edge
  // Scaled monitor measured in its own logical units: 2880 px at scale 2 is 1440 wide.
  const Monitor hidpi{0, 0, 2880, 1800, 2};
  // The x of 1500 would fit in 2880 pixels, but it is past the logical width of 1440, so it
  // becomes 1440 - 160 = 1280.
  p = ov::overlay_target_position(1500, 100, 1000, {hidpi}, &hidpi);
  EXPECT_DOUBLE_EQ(p.x, 1280);
  // Without a monitor list the request stands, within integer range.
  p = ov::overlay_target_position(-7, 12.5, 1000, {}, nullptr);
  EXPECT_DOUBLE_EQ(p.x, -7);
  EXPECT_DOUBLE_EQ(p.y, 12.5);
  // With no monitors to measure against, only the coordinate limit applies, in both directions.
  p = ov::overlay_target_position(1e300, -1e300, 1000, {}, nullptr);
  EXPECT_DOUBLE_EQ(p.x, ov::kOverlayMaxCoord);
  EXPECT_DOUBLE_EQ(p.y, -ov::kOverlayMaxCoord);
}

// The overlay is held to a list of names, so an empty or unlisted event is refused. "kv:doc" and
// "kv:menu" are refused from the overlay but accepted from the main window, so the sender's label
// decides.
TEST(OverlayEvents, TheReaderWindowSendsOnlyItsReports) {
  for (const char* e : {"kv:overlay-tick", "kv:overlay-wheel", "kv:overlay-scroll", "kv:overlay-key", "kv:overlay-geom",
                        "kv:cam-need", "kv:cam-answer", "kv:cam-ice-back", "kv:selftest-pong"})
    EXPECT_TRUE(ov::overlay_may_emit("overlay", e)) << e;
  for (const char* e : {"kv:overlay-close", "kv:menu", "kv:doc", "kv:frame", "kv:cam-offer", "kv-session-end", ""})
    EXPECT_FALSE(ov::overlay_may_emit("overlay", e)) << e;
  EXPECT_TRUE(ov::overlay_may_emit("main", "kv:doc"));
  EXPECT_TRUE(ov::overlay_may_emit("main", "kv:menu"));
}

}  // namespace
