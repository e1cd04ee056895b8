#include "locked_slot.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(LockedSlot, FailureInsideBreaksOnlyThatSlot) {
  ov::LockedSlot<std::string> key, other;
  std::string error;
  ASSERT_TRUE(key.with([](auto& v) { v = "k1"; }, error));
  EXPECT_THROW(key.with([](auto& v) {
                 v = "half-written";
                 throw std::runtime_error("task failed");
               }, error),
               std::runtime_error);

  bool ran = false;
  EXPECT_FALSE(key.with([&](auto&) { ran = true; }, error));
  EXPECT_FALSE(ran);
  EXPECT_EQ(error, "poisoned lock: another task failed inside");

  std::string seen;
  ASSERT_TRUE(other.with([&](auto& v) { v = "fine"; seen = *v; }, error));
  EXPECT_EQ(seen, "fine");
}

TEST(LockedSlot, StartsEmpty) {
  ov::LockedSlot<std::string> slot;
  std::string error;
  bool empty = false;
  ASSERT_TRUE(slot.with([&](auto& v) { empty = !v.has_value(); }, error));
  EXPECT_TRUE(empty);
}
