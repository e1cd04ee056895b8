// The blocking steps under the sign-in commands: keeping the device key in the key store,
// removing it in a way a crash cannot undo, and loading it at start. Removal is announced
// durably (the signed-out marker) before the key store is touched, and a marker is cleared
// only once the key store is known to be clean. Nothing here talks to the network or touches
// the program's shared state.
#pragma once

#include "platform/key_store.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// Called between the steps with the name of the step just done; tests end the process there.
using Checkpoint = std::function<void(std::string_view step)>;

struct SignOutResult {
  bool revoked = false;
  bool keychain_cleared = false;
  bool removal_pending = false;
  std::optional<std::string> error;
};

struct DeviceKeyLoad {
  std::optional<std::string> key;
  bool signed_in = false;
  bool removal_pending = false;
  std::optional<std::string> keychain_error;
};

// The outcome of announcing a sign-out: whether the marker is on disk.
struct SignOutAnnounced {
  bool marker_written = false;
  std::string marker_error;
};

// Stores `key` (replacing any earlier one) so that no marker left on disk can condemn it: a
// marker that condemns whatever key is held is first narrowed to the key being replaced.
ov::Status store_device_key(platform::KeyStore& store, const std::filesystem::path& folder,
                                 const std::string& key, const Checkpoint& checkpoint = {});

// First half of a sign-out: the marker naming `key` (or any key, when none is known).
SignOutAnnounced announce_sign_out(const std::filesystem::path& folder, const std::optional<std::string>& key);
// Second half: removes the key from the store and settles the marker; `revoked` is carried.
SignOutResult finish_sign_out(platform::KeyStore& store, const std::filesystem::path& folder,
                              const SignOutAnnounced& announced, bool revoked, const Checkpoint& checkpoint = {});

// The key to sign in with, finishing any removal the marker asks for.
DeviceKeyLoad load_device_key(platform::KeyStore& store, const std::filesystem::path& folder);

}  // namespace ov
