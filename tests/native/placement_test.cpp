/*
 * Checks two window-placement functions against hand-computed numbers. keep_on_screen takes a
 * window's position and width with the display list, and returns nothing when enough of the window
 * shows, or a corrected position otherwise. place_reader takes the current monitor and the list,
 * and returns a whole rectangle.
 */
#include "overlay/placement.h"

#include <gtest/gtest.h>

using ov::Monitor;

namespace {
const Monitor kLaptop{0, 0, 1440, 900, 1};

TEST(KeepOnScreen, WorkedExamples) {
  // nx and ny count only when visible is false; the visible rows carry zeros that are never
  // compared.
  struct Case {
    double x, y, w;
    bool visible;
    double nx, ny;
  };
  const Case cases[] = {
      {-2000, 300, 1180, false, 0, 300},          // far off the left edge
      {-1019, 100, 1180, true, 0, 0},             // 161 units still on the display
      {-1020, 100, 1180, false, 0, 100},          // exactly 160: off (strict)
      {100, -39, 1180, true, 0, 0},               // top edge 39 above the top
      {100, -40, 1180, false, 100, 0},            // 40 above: moved down
      {100, 2000, 1180, false, 100, 860},         // below every display
      {1281, 100, 1180, false, 1280, 100},        // 159 units left of the right edge
      {1279, 100, 1180, true, 0, 0},
  };
  for (const auto& c : cases) {
    // Too far right, x is pulled back to 1440 - 160 = 1280; too low, y becomes 900 - 40 = 860.
    auto r = ov::keep_on_screen(c.x, c.y, c.w, {kLaptop}, kLaptop);
    EXPECT_EQ(!r.has_value(), c.visible) << c.x << "," << c.y;
    if (r) {
      EXPECT_DOUBLE_EQ(r->x, c.nx) << c.x << "," << c.y;
      EXPECT_DOUBLE_EQ(r->y, c.ny) << c.x << "," << c.y;
    }
  }
}

TEST(KeepOnScreen, TinyFallbackMonitorAndSecondDisplay) {
  Monitor tiny{500, 500, 100, 30, 1};
  auto r = ov::keep_on_screen(5000, 5000, 800, {tiny}, tiny);
  ASSERT_TRUE(r);
  // The 160 by 40 margin exceeds this 100 by 30 display, so the result is its origin, not 500 +
  // 100 - 160 = 440.
  EXPECT_EQ(r->x, 500);
  EXPECT_EQ(r->y, 500);
  Monitor right{1440, 0, 1920, 1080, 1};
  EXPECT_FALSE(ov::keep_on_screen(2000, 100, 1180, {kLaptop, right}, kLaptop));
  Monitor hidpi{0, 0, 2880, 1800, 2};  // 1440 x 900 logical
  EXPECT_FALSE(ov::keep_on_screen(1000, 100, 1180, {hidpi}, hidpi));
  EXPECT_TRUE(ov::keep_on_screen(1300, 100, 1180, {hidpi}, hidpi));
}

TEST(ReaderPlacement, WorkedExamples) {
  Monitor scaled{0, 0, 1920, 1080, 2};
  // Scale 2 makes this 960 by 540 logical, so x is (960 - 748.8) / 2 = 105.6.
  auto one = ov::place_reader(scaled, {scaled});
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->width, 748.8, 1e-9);
  EXPECT_NEAR(one->height, 320, 1e-9);
  EXPECT_NEAR(one->x, 105.6, 1e-9);
  EXPECT_NEAR(one->y, 27, 1e-9);

  Monitor main{0, 0, 1440, 900, 1}, second{1440, 0, 2560, 1440, 1};
  // With a second display present, the rectangle lands there, not on the current one.
  auto two = ov::place_reader(main, {main, second});
  ASSERT_TRUE(two);
  EXPECT_NEAR(two->width, 2201.6, 1e-9);
  EXPECT_NEAR(two->height, 1036.8, 1e-9);
  EXPECT_NEAR(two->x, 1440 + (2560 - 2201.6) / 2, 1e-9);
  EXPECT_NEAR(two->y, 72, 1e-9);

  EXPECT_FALSE(ov::place_reader(std::nullopt, {main}));
}
}  // namespace
