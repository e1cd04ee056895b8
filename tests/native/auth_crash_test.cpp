// The sign-in commands killed at each of their steps, against the Secret Service and the
// account double; the next start (a load) must end in a state the user asked for: never a key
// that signs the machine in again after a sign-out, never a newer sign-in undone.
#include "build_config.h"
#include "account_double.h"
#include "auth/auth_commands.h"
#include "auth/device_key_fingerprint.h"
#include "secret_service_fixture.h"
#include "auth/signout_marker.h"
#include "eventually.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

using nlohmann::json;

namespace {

ov::AuthEnv child_env(ov::AppState& state, const std::filesystem::path& folder, std::string kill_at) {
  ov::AuthEnv env{state, {}, {}, {}, {}};
  env.data_dir = [folder]() -> ov::Result<std::filesystem::path> { return folder; };
  env.post_blocking = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
  env.checkpoint = [kill_at](std::string_view step) {
    if (step == kill_at) raise(SIGKILL);
  };
  return env;
}

// Runs in a child process started by the test below; does nothing in a normal run.
TEST(AuthCrashChild, Run) {
  const char* what = std::getenv("OV_AUTH_CHILD");
  if (!what) GTEST_SKIP() << "only as a child of AuthCrash";
  std::string command = what;
  ov::AppState state;
  state.api_client = ov::net::build_http_client(OV_USER_AGENT);
  state.key_store = ov::platform::make_secret_service_key_store();
  ov::AuthEnv env = child_env(state, std::getenv("OV_AUTH_FOLDER"), std::getenv("OV_AUTH_KILL_AT"));
  if (command == "sign_out") {
    ASSERT_TRUE(ov::auth_load(env).ok);  // as at start
    ov::auth_sign_out(env, true);
  } else {
    ov::auth_sign_in(env, ov::ApiRequest{"POST", ov::kDeviceLoginPath,
                                         R"({"email":"ada@example.org","password":"pw"})", {}});
  }
  std::_Exit(3);  // never reached when killed
}

class AuthCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    dbl_.add_user("ada@example.org", "pw");
    setenv("KV_API_BASE", dbl_.url().c_str(), 1);
  }
  void TearDown() override { unsetenv("KV_API_BASE"); }

  // Starts this test program as the child above and answers its pid.
  GPid start_child(const std::string& command, const std::string& kill_at) {
    std::string filter = "--gtest_filter=AuthCrashChild.Run";
    gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>(filter.c_str()), nullptr};
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "OV_AUTH_CHILD", command.c_str(), TRUE);
    envp = g_environ_setenv(envp, "OV_AUTH_FOLDER", folder_.path().c_str(), TRUE);
    envp = g_environ_setenv(envp, "OV_AUTH_KILL_AT", kill_at.c_str(), TRUE);
    for (const std::string& e : keyring_.env()) {
      auto eq = e.find('=');
      envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    GPid pid = 0;
    GError* error = nullptr;
    bool ok = g_spawn_async(nullptr, argv, envp,
                            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                            nullptr, &pid, &error);
    g_strfreev(envp);
    if (!ok) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
    }
    return pid;
  }

  // True when the child was killed (not when it ran to its end).
  static bool killed(GPid pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  ov::DeviceKeyLoad next_start() { return ov::load_device_key(*keyring_.key_store(), folder_.path()); }

  ovtest::PrivateSecretService keyring_;
  ovtest::AccountDouble dbl_;
  ovtest::TempFolder folder_;
};

TEST_F(AuthCrash, ASignOutCutOffAtAnyStepStaysSignedOut) {
  for (const char* step : {"marker-written", "during a hung revocation", "revocation-answered", "key-removed"}) {
    std::string key = dbl_.issue_key("ada@example.org");
    ASSERT_TRUE(keyring_.key_store()->store(key).ok());
    bool hang = std::string(step) == "during a hung revocation";
    if (hang) dbl_.fault({{"path", ov::kDeviceLogoutPath}, {"hang", true}});

    GPid child = start_child("sign_out", step);
    // Killed while the revocation hangs: only once the child has asked for it. A child that is
    // slow to start (the sanitizer build on a busy machine) must not be killed before, or the
    // step cut off is an earlier one than the test names.
    bool asked = true;
    if (hang) {
      asked = ovtest::eventually([&] {
        for (const json& e : dbl_.log())
          if (e["path"] == ov::kDeviceLogoutPath) return true;
        return false;
      });
      kill(child, SIGKILL);
    }
    ASSERT_TRUE(killed(child)) << step;
    ASSERT_TRUE(asked) << step << ": the child never asked for the revocation";

    ov::DeviceKeyLoad load = next_start();
    EXPECT_FALSE(load.signed_in) << step;
    EXPECT_FALSE(load.keychain_error.has_value()) << step << ": " << load.keychain_error.value_or("");
    EXPECT_FALSE(keyring_.lookup().has_value()) << step << ": the key is still in the Secret Service";
    EXPECT_FALSE(folder_.has(ov::kSignOutMarkerName)) << step;
    dbl_.call("POST", "/release");
    dbl_.reset();
    dbl_.add_user("ada@example.org", "pw");
  }
}

TEST_F(AuthCrash, ASignInCutOffAtAnyStepNeverRevivesTheOldKeyNorLosesTheNewOne) {
  struct Case {
    const char* step;
    bool leftover;  // an unfinished sign-out (an any-key marker and the old key) is on disk
    bool signed_in_after;
  };
  const Case cases[] = {
      {"login-answered", true, false},   {"marker-narrowed", true, false}, {"key-stored", true, true},
      {"marker-removed", true, true},    {"login-answered", false, false}, {"key-stored", false, true},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.step) + (c.leftover ? " after an unfinished sign-out" : "");
    ASSERT_TRUE(keyring_.key_store()->remove().ok());
    (void)ov::remove_sign_out_marker(folder_.path());
    if (c.leftover) {
      ASSERT_TRUE(keyring_.key_store()->store("dk_old").ok());
      folder_.write(ov::kSignOutMarkerName, ov::sign_out_marker_text(1, "*"));
    }
    ASSERT_TRUE(killed(start_child("sign_in", c.step))) << name;

    ov::DeviceKeyLoad load = next_start();
    EXPECT_EQ(load.signed_in, c.signed_in_after) << name;
    EXPECT_NE(load.key, std::optional<std::string>("dk_old")) << name;
    EXPECT_NE(keyring_.lookup(), std::optional<std::string>("dk_old")) << name;
    if (c.signed_in_after) {
      EXPECT_EQ(keyring_.lookup(), load.key) << name;
    }
  }
}

}  // namespace
