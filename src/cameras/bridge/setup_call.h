// Camera setup operations: one operation name and JSON payload become one request on the
// built-in camera service, authenticated with that service's own token.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ov::cameras {

inline constexpr std::size_t kSetupPayloadMax = 32768;

struct SetupCall {
  std::string method;
  std::vector<std::string> path;  // segments, encoded when the URL is built
  nlohmann::json body;
};

// 1 to 79 ASCII letters or digits.
bool is_valid_property_name(std::string_view name);

// The request for an operation, or why it is refused (nothing is sent then).
ov::Result<SetupCall> build_setup_call(const std::string& operation, const nlohmann::json& payload);

// Starts or reuses the built-in service and answers its readiness record.
using ReadinessSource = std::function<ov::Result<nlohmann::json>()>;

// The whole command: checks, size, service, one request of at most 20 s, the reply.
ov::Result<nlohmann::json> bridge_setup(const ReadinessSource& service, const std::string& operation,
                                               const nlohmann::json& payload);

}  // namespace ov::cameras
