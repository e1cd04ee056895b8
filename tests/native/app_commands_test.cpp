#include "app_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(OpenExternal, RootRelativePathsOnly) {
  setenv("KV_API_BASE", "https://accounts.example", 1);
  EXPECT_EQ(ov::external_url_for("/help").value_or(""), "https://accounts.example/help");
  EXPECT_EQ(ov::external_url_for("/").value_or(""), "https://accounts.example/");
  for (const char* bad : {"help", "", "//evil.example/x"}) {
    auto url = ov::external_url_for(bad);
    ASSERT_FALSE(url) << bad;
    EXPECT_EQ(url.error(), "path must be root-relative");
  }
  unsetenv("KV_API_BASE");
}

TEST(LaunchArgs, AfterTheProgramPath) {
  char prog[] = "orlavoce", a[] = "--no-auth", b[] = "--x-probe";
  char* argv[] = {prog, a, b};
  ov::set_launch_args(3, argv);
  EXPECT_EQ(ov::launch_args(), (std::vector<std::string>{"--no-auth", "--x-probe"}));
  ov::set_launch_args(1, argv);
  EXPECT_TRUE(ov::launch_args().empty());
}
