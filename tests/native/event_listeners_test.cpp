/*
 * Checks a registry in which window, event and id together identify a listener. A window wants an
 * event as long as one listener for it is left, and forget clears one window without touching the
 * others.
 */
#include "webhost/event_listeners.h"

#include <gtest/gtest.h>

TEST(EventListeners, UnlistenTakesOnlyItsOwnEntry) {
  webhost::EventListeners l;
  l.listen("main", "kv:doc", 1);
  l.listen("main", "kv:doc", 2);
  l.listen("overlay", "kv:doc", 1);
  l.unlisten("main", "kv:doc", 1);
  EXPECT_TRUE(l.wants("main", "kv:doc")) << "listener 2 still listens";
  l.unlisten("main", "kv:doc", 2);
  EXPECT_FALSE(l.wants("main", "kv:doc"));
  EXPECT_TRUE(l.wants("overlay", "kv:doc")) << "another window's listener with the same id stays";
  l.unlisten("main", "kv:menu", 7);  // never listened: nothing changes
  EXPECT_EQ(l.count("main"), 0u);
}

TEST(EventListeners, ListenAndUnlistenCyclesLeaveNothingBehind) {
  webhost::EventListeners l;
  // Ids are not reused here, so an entry left behind by any of the 1000 rounds would show in the
  // count.
  for (int id = 1; id <= 1000; ++id) {
    l.listen("main", "kv:overlay-tick", id);
    l.unlisten("main", "kv:overlay-tick", id);
  }
  EXPECT_EQ(l.count("main"), 0u);
  EXPECT_FALSE(l.wants("main", "kv:overlay-tick"));
}

TEST(EventListeners, AReplacedPageStartsWithNone) {
  webhost::EventListeners l;
  l.listen("main", "kv:doc", 1);
  l.listen("main", "kv:menu", 2);
  l.listen("overlay", "kv:doc", 1);
  l.forget("main");
  EXPECT_EQ(l.count("main"), 0u);
  EXPECT_FALSE(l.wants("main", "kv:doc"));
  EXPECT_TRUE(l.wants("overlay", "kv:doc"));
}
