// The JSON messages between the page and the relay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/hypothesis.h"
#include "relay/recogniser.h"

namespace relay {

using StreamConfig = ScriptContext;

// The first message, {type:"kv_config", keyterms:[...], passage:"..."}: nothing when the text is
// not one (audio came first), an error a client is told when it is one we refuse.
std::optional<ov::Result<StreamConfig>> parse_config(std::string_view text);

// The page's own limits on keyterms, applied again here.
inline constexpr size_t kMaxKeyterms = 50;
inline constexpr int kKeytermTokenBudget = 400;
// The page sends at most 1,280 reader words; these leave room for long words and other scripts.
inline constexpr size_t kMaxPassageWords = 2000;
inline constexpr size_t kMaxPassageBytes = 32 * 1024;
// The close code that follows a refused configuration (a policy violation).
inline constexpr int kRefusedConfigCode = 1008;

std::string status_message();
std::string ready_message(long handshake_ms, long dropped_ms, const ModelSummary& model = {});
std::string denied_message(std::string_view reason, int code = 4001);
std::string results_message(const Hypothesis& hyp, int generation, int result_id);
std::string latency_message(const Hypothesis& hyp, int generation, int result_id, long worker_lag_ms);

}  // namespace relay
