// The JSON messages between the page and the relay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/hypothesis.h"

namespace relay {

struct StreamConfig {
  std::vector<std::string> keyterms;
};

// The first message, {type:"kv_config", keyterms:[...]}; nothing when the text is not one.
std::optional<StreamConfig> parse_config(std::string_view text);

// The page's own limits on keyterms, applied again here.
inline constexpr size_t kMaxKeyterms = 50;
inline constexpr int kKeytermTokenBudget = 400;

std::string status_message();
std::string ready_message(long handshake_ms, long dropped_ms);
std::string denied_message(std::string_view reason);
std::string results_message(const Hypothesis& hyp, int generation, int result_id);
std::string latency_message(const Hypothesis& hyp, int generation, int result_id, long worker_lag_ms);

}  // namespace relay
