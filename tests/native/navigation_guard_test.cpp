/*
 * Checks two URL rules against tables of addresses. `is_app_url` accepts the app's own pages and
 * the two blank documents, while `allow_top_frame` accepts the pages alone, so a blank document
 * can start in a subframe but cannot fill a window.
 */
#include "startup/navigation_guard.h"

#include <gtest/gtest.h>

TEST(NavigationGuard, UrlTable) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The scheme and the whole host must match, so "localhost.evil" and "evil.localhost" both fail,
  // but a port makes no difference. Paths are compared whole, after the query and fragment are set
  // aside: "/overlay.html?x=1#top" passes and "/index.htmlx" does not.
  const Case cases[] = {
      {"ovapp://localhost/index.html", true},
      {"ovapp://localhost/overlay.html?x=1#top", true},
      {"ovapp://localhost/", true},
      {"ovapp://localhost:8080/index.html", true},
      {"ovapp://localhost/index.html#/help", true},
      // Root-relative site links resolve to paths that are none of our pages: refused.
      {"ovapp://localhost/help", false},
      {"ovapp://localhost/remote", false},
      {"ovapp://localhost/account?x=1", false},
      {"ovapp://localhost/js/main.js", false},
      {"ovapp://localhost/index.htmlx", false},
      {"ovapp://localhost//index.html", false},
      {"ovapp://localhost.evil/index.html", false},
      {"ovapp://evil.localhost/index.html", false},
      {"ovapp://other/index.html", false},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"about:config", false},
      {"about:blank#x", true},
      {"http://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"http://ovapp.localhost/index.html", false},
      {"http://127.0.0.1:8000/", false},
      {"https://api.orlavoce.app/help", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>1</script>", false},
      {"blob:ovapp://localhost/1234", false},
      {"mailto:someone@example.com", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"not a url", false},
      {"ipc://localhost/kv_log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::is_app_url(c.url), c.allowed) << c.url;
}

TEST(NavigationGuard, TopFramesShowOnlyThePages) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The page rows agree with the table above; the three "about:" rows are allowed there and
  // refused here.
  const Case cases[] = {
      {"ovapp://localhost/index.html", true},
      {"ovapp://localhost/overlay.html?x=1#top", true},
      {"ovapp://localhost/", true},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"about:blank#x", false},
      {"ovapp://localhost/help", false},
      {"https://api.orlavoce.app/", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::allow_top_frame(c.url), c.allowed) << c.url;
  // Subframes may still start as the blank documents.
  EXPECT_TRUE(ov::allow_navigation("about:blank"));
  // Guards against tightening the general rule along with the one for top frames.
  EXPECT_TRUE(ov::allow_navigation("about:srcdoc"));
}
