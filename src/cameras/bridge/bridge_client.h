// The camera bridge client behind lensgate_state, lensgate_record and lensgate_frame: each call
// is one bounded request (5 s, 2 MiB of JSON or 4 MiB of JPEG) on a client of its own.
//
// Where the access token goes: the placeholder token only to the built-in service, which
// listens on loopback; a token the user typed only to the address the user typed with it, and
// over plain http to another machine only when the user agreed to that in the panel.
#pragma once

#include "cameras/bridge/bridge_address.h"
#include "cameras/service/builtin_service.h"
#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ov::cameras {

inline constexpr std::size_t kStateCap = 2 * 1024 * 1024;
inline constexpr std::size_t kFrameCap = 4 * 1024 * 1024;

// The token to send: the user's as it is, or the built-in service's for the placeholder.
ov::Result<std::string> resolve_camera_token(BuiltinCameraService& state, const std::string& address,
                                                  const std::string& token);

// Refuses a non-empty token on plain http to a host other than this machine, unless the user
// agreed to it.
ov::Status token_may_travel(const BridgeAddress& address, const std::string& token, bool plain_http_consent);

struct BridgeCall {
  std::string address;
  std::string token;
  bool plain_http_consent = false;
};

// {"alarms": …, "view": {"cameras": […]}}
ov::Result<nlohmann::ordered_json> bridge_state(BuiltinCameraService& state, const BridgeCall& call);
// {"ok": true}
ov::Result<nlohmann::ordered_json> bridge_record(BuiltinCameraService& state, const BridgeCall& call,
                                                        const std::string& camera_id, bool start);
// The JPEG's bytes.
ov::Result<std::vector<std::uint8_t>> bridge_frame(BuiltinCameraService& state, const BridgeCall& call,
                                                          const std::string& camera_id);

}  // namespace ov::cameras
