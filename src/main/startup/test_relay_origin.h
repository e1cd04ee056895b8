// Test builds only: OV_TEST_VOICE_RELAY_ORIGIN (ws://host:port) points the pages at a relay on
// another port than the build's, so a test's relay never needs the port a running program holds.
#pragma once

#include "webhost/app.h"

#include <optional>
#include <string>

namespace ov {

// The relay origin the environment asks for, or nothing (also when it is not a ws:/wss: origin).
std::optional<std::string> test_relay_origin_from_env();

// Swaps the build's relay origin for `origin` in the content policy and in the build facts
// the pages read.
void use_test_relay_origin(webhost::AppConfig& config, webhost::AppHooks& hooks, const std::string& origin);

}  // namespace ov
