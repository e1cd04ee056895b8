/*
 * Checks that an exception inside one slot's callback makes later calls on that slot return an
 * error, while another slot keeps working, and that a new slot holds no value.
 */
#include "commands/locked_slot.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(LockedSlot, FailureInsideBreaksOnlyThatSlot) {
  ov::LockedSlot<std::string> key, other;
  ASSERT_TRUE(key.with([](auto& v) { v = "k1"; }));
  EXPECT_THROW((void)key.with([](auto& v) {
                 v = "half-written";
                 throw std::runtime_error("task failed");
               }),
               std::runtime_error);

  // Stays false if the broken slot refuses before running the callback.
  bool ran = false;
  auto broken = key.with([&](auto&) { ran = true; });
  EXPECT_FALSE(broken);
  EXPECT_FALSE(ran);
  EXPECT_EQ(broken.error(), "poisoned lock: another task failed inside");

  std::string seen;
  ASSERT_TRUE(other.with([&](auto& v) { v = "fine"; seen = *v; }));
  EXPECT_EQ(seen, "fine");
}

TEST(LockedSlot, StartsEmpty) {
  ov::LockedSlot<std::string> slot;
  bool empty = false;
  ASSERT_TRUE(slot.with([&](auto& v) { empty = !v.has_value(); }));
  EXPECT_TRUE(empty);
}
