/*
 * Replays scripted window events through a `MoveAfterResize` and checks which positions it lets
 * out, and at which step. A position asked while a resize is unanswered is kept until the awaited
 * size is reported or the wait is given up; with no resize under way it goes out at once. The
 * table test compares the moves after each step, and the last test checks when asking for a size
 * starts a wait.
 */
#include "webhost/move_after_resize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using webhost::MoveAfterResize;
using webhost::Point;
using webhost::Size;

namespace {

// One thing that happens to a window: a size or a position asked for, the window manager's
// report of its size, or the wait given up. `moves` is what goes out to the window manager then.
struct Step {
  // Decides which fields below count: the size for `SizeAsked` and `Configured`, the point for
  // `PositionAsked`, neither for `StopWaiting`.
  enum Kind { SizeAsked, PositionAsked, Configured, StopWaiting } kind;
  Size size{};     // asked or reported
  Point at{};      // asked
  std::vector<Point> moves{};
};

// Takes no moves, since asking for a size never sends a position out.
Step size_asked(double w, double h) { return {Step::SizeAsked, {w, h}}; }
Step position_asked(double x, double y, std::vector<Point> moves) { return {Step::PositionAsked, {}, {x, y}, moves}; }
Step configured(double w, double h, std::vector<Point> moves) { return {Step::Configured, {w, h}, {}, moves}; }
Step stop_waiting(std::vector<Point> moves) { return {Step::StopWaiting, {}, {}, moves}; }

TEST(MoveAfterResize, APositionGoesOutOnceTheWindowHasTheSizeAskedBeforeIt) {
  // Passed as the window's size at each `size_asked`, even after a `Configured` step, so a case
  // that asks for 320x225 asks for this size.
  const Size current{320, 225};
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"no resize on its way: at once", {position_asked(300, 200, {{300, 200}})}},
      {"the size it has: at once", {size_asked(320, 225), position_asked(300, 200, {{300, 200}})}},
      {"after the answer to the resize",
       {size_asked(638, 455), position_asked(1100, 200, {}), configured(638, 455, {{1100, 200}}),
        position_asked(900, 100, {{900, 100}})}},
      {"an answer of another size is not the one awaited",
       {size_asked(638, 455), position_asked(1100, 200, {}), configured(320, 225, {}), configured(638, 455, {{1100, 200}})}},
      {"the last position asked wins",
       {size_asked(638, 455), position_asked(1100, 200, {}), position_asked(1000, 300, {}),
        configured(638, 455, {{1000, 300}})}},
      {"a second size asked: the position waits for that one",
       {size_asked(638, 455), position_asked(1100, 200, {}), size_asked(900, 600), configured(638, 455, {}),
        configured(900, 600, {{1100, 200}})}},
      {"back to the size it has while another is on its way: waits for that answer",
       {size_asked(638, 455), size_asked(320, 225), position_asked(100, 100, {}), configured(638, 455, {}),
        configured(320, 225, {{100, 100}})}},
      {"below the minimum: the answer is the minimum",
       {size_asked(640, 480), configured(640, 480, {}), size_asked(100, 80), position_asked(10, 20, {}),
        configured(320, 200, {{10, 20}})}},
      {"given up on: the kept position goes out, and the next at once",
       {size_asked(638, 455), position_asked(1100, 200, {}), stop_waiting({{1100, 200}}), position_asked(5, 6, {{5, 6}})}},
      {"answered with nothing kept: nothing goes out", {size_asked(638, 455), configured(638, 455, {}), stop_waiting({})}},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so no kept position carries over. The argument is the minimum
    // size: 100x80 is raised to 320x200, which is why a report of 320x200 releases the position
    // (10, 20).
    MoveAfterResize order(Size{320, 200});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      std::optional<Point> out;
      switch (s.kind) {
        // The returned flag is left unchecked here; the next test covers it.
        case Step::SizeAsked: order.size_asked(s.size, current); break;
        case Step::PositionAsked: out = order.position_asked(s.at); break;
        case Step::Configured: out = order.configured(s.size); break;
        case Step::StopWaiting: out = order.stop_waiting(); break;
      }
      std::vector<Point> moves;
      if (out) moves.push_back(*out);
      const std::string where = std::string(c.what) + ", step " + std::to_string(i + 1);
      // Must stop the test on a mismatch, because the loop below uses the same index for both
      // lists.
      ASSERT_EQ(moves.size(), s.moves.size()) << where;
      for (std::size_t m = 0; m < moves.size(); ++m) {
        EXPECT_EQ(moves[m].x, s.moves[m].x) << where;
        EXPECT_EQ(moves[m].y, s.moves[m].y) << where;
      }
    }
  }
}

TEST(MoveAfterResize, WaitsOnlyForASizeThatBringsAnAnswer) {
  MoveAfterResize order(Size{320, 200});
  EXPECT_FALSE(order.size_asked(Size{320, 225}, Size{320, 225}));  // the size it has
  // The width 100 is raised to the minimum 320, which gives 320x225, the size the window already
  // has. No report would follow, so waiting would hold the next position back.
  EXPECT_FALSE(order.size_asked(Size{100, 225}, Size{320, 225}));  // brought up to the size it has
  EXPECT_FALSE(order.waiting());
  EXPECT_TRUE(order.size_asked(Size{640, 480}, Size{320, 225}));
  EXPECT_TRUE(order.waiting());
  // The same request as the first one, with the opposite result: 640x480 is still unanswered, so
  // the window will change size and has to come back.
  EXPECT_TRUE(order.size_asked(Size{320, 225}, Size{320, 225}));  // another is on its way
}

}  // namespace
