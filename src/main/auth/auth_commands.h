// The sign-in commands: they carry the device key between the account service, the key store
// and the device-key slot that the /api/ proxy reads. Every one answers within a deadline.
#pragma once

#include "api/api_proxy.h"
#include "commands/app_state.h"
#include "commands/bounded_step.h"
#include "commands/command.h"
#include "commands/commands.h"
#include "auth/device_key_steps.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace ov {

inline constexpr const char* kDeviceLoginPath = "/api/auth/device-login";
inline constexpr const char* kDeviceLogoutPath = "/api/auth/device-logout";
inline constexpr const char* kServiceTimeout =
    "The account service did not answer in time. Check your connection and try again.";
inline constexpr const char* kKeyringTimeout = "The system keyring did not answer in time. Try again.";
inline constexpr const char* kKeychainInterrupted = "Keyring operation interrupted";
inline constexpr const char* kMissingDataDir = "Missing application data directory";

struct AuthTimings {
  std::chrono::milliseconds total{15000};    // the longest any of the commands takes
  std::chrono::milliseconds request{8000};   // the longest one request to the account service takes
};

// What the commands need, passed in.
struct AuthEnv {
  AppState& state;  // the shared client, the key store and the device-key slot
  std::function<ov::Result<std::filesystem::path>()> data_dir;
  PostBlocking post_blocking;
  AuthTimings timings;
  Checkpoint checkpoint;  // tests only
};

// {"signedIn","removalPending","keychainError"}
Outcome auth_load(AuthEnv& env);
// The device-login reply as an ApiResponse, its key kept natively.
Outcome auth_sign_in(AuthEnv& env, const ApiRequest& request);
// {"revoked","keychainCleared","removalPending","error"}
Outcome auth_sign_out(AuthEnv& env, bool revoke);

nlohmann::ordered_json to_json(const SignOutResult& result);
nlohmann::ordered_json load_reply(const DeviceKeyLoad& load);

// Command table entries (tasks).
Outcome cmd_auth_load(const Invocation& inv, CommandContext& ctx);
Outcome cmd_auth_sign_in(const Invocation& inv, CommandContext& ctx);
Outcome cmd_auth_sign_out(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
