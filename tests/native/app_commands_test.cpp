/*
 * Checks which paths and website addresses are accepted when an external URL is built from
 * KV_API_BASE, the exact error text for each refusal, and how argc and argv become a list of
 * arguments. The environment belongs to the whole process, so each URL test sets the variable
 * before its calls and unsets it at the end.
 */
#include "commands/app_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(OpenExternal, RootRelativePathsOnly) {
  setenv("KV_API_BASE", "https://accounts.example", 1);
  EXPECT_EQ(ov::external_url_for("/help").value_or(""), "https://accounts.example/help");
  EXPECT_EQ(ov::external_url_for("/").value_or(""), "https://accounts.example/");
  // A leading slash is not enough: browsers read "//host" and "/\host" as the start of a new host,
  // which would leave the website.
  for (const char* bad : {"help", "", "//evil.example/x", "/\\evil.example", "/a b", "/a\nb"}) {
    auto url = ov::external_url_for(bad);
    ASSERT_FALSE(url) << bad;
    EXPECT_EQ(url.error(), "path must be root-relative");
  }
  unsetenv("KV_API_BASE");
}

// A hand-off address holds a sign-in code: it goes only to https or to this machine's service.
TEST(OpenExternal, SecureWebsiteAddressesOnly) {
  struct Case {
    const char* base;
    const char* url;
  };
  // "127.0.0.1.evil.example" begins with the loopback address yet is another host, so comparing
  // prefixes would fail here.
  const Case cases[] = {
      {"https://accounts.example", "https://accounts.example/auth/handoff?code=x"},
      {"http://127.0.0.1:47810", "http://127.0.0.1:47810/auth/handoff?code=x"},
      {"http://localhost:9", "http://localhost:9/auth/handoff?code=x"},
      {"http://[::1]:9", "http://[::1]:9/auth/handoff?code=x"},
      {"http://accounts.example", nullptr},
      {"http://127.0.0.1.evil.example", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    setenv("KV_API_BASE", c.base, 1);
    auto url = ov::external_url_for("/auth/handoff?code=x");
    if (c.url) {
      EXPECT_EQ(url.value_or(""), c.url) << c.base;
    } else {
      ASSERT_FALSE(url) << c.base;
      EXPECT_EQ(url.error(), "the website address is neither https nor this machine's own service") << c.base;
    }
  }
  unsetenv("KV_API_BASE");
}

TEST(LaunchArgs, AfterTheProgramPath) {
  char prog[] = "orlavoce", a[] = "--no-auth", b[] = "--x-probe";
  char* argv[] = {prog, a, b};
  // The array has no closing null, so argc alone must set the end.
  EXPECT_EQ(ov::launch_args_of(3, argv), (std::vector<std::string>{"--no-auth", "--x-probe"}));
  EXPECT_TRUE(ov::launch_args_of(1, argv).empty());
}
