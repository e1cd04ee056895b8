#include "relay/protocol_messages.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace relay {
namespace {

using nlohmann::json;

int estimate_tokens(const std::string& term) {
  int total = 0;
  size_t i = 0;
  while (i < term.size()) {
    while (i < term.size() && term[i] == ' ') ++i;
    size_t start = i;
    while (i < term.size() && term[i] != ' ') ++i;
    if (i > start) total += std::max<int>(1, static_cast<int>((i - start + 2) / 3));
  }
  return total;
}

double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

std::string transcript_of(const Hypothesis& hyp) {
  std::string text;
  for (const auto& w : hyp.words) {
    if (!text.empty()) text += ' ';
    text += w.punctuated.empty() ? w.word : w.punctuated;
  }
  return text;
}

}  // namespace

std::optional<StreamConfig> parse_config(std::string_view text) {
  auto msg = json::parse(text.begin(), text.end(), nullptr, false);
  if (!msg.is_object() || msg.value("type", std::string()) != "kv_config") return std::nullopt;
  StreamConfig config;
  int budget = 0;
  if (auto it = msg.find("keyterms"); it != msg.end() && it->is_array()) {
    for (const auto& term : *it) {
      if (config.keyterms.size() >= kMaxKeyterms) break;
      if (!term.is_string() || term.get<std::string>().empty()) continue;
      auto s = term.get<std::string>();
      int cost = estimate_tokens(s);
      if (budget + cost > kKeytermTokenBudget) continue;
      budget += cost;
      config.keyterms.push_back(std::move(s));
    }
  }
  return config;
}

std::string status_message() { return json{{"type", "kv_status"}, {"status", "admitted"}}.dump(); }

std::string ready_message(long handshake_ms, long dropped_ms) {
  return json{{"type", "kv_ready"}, {"handshakeMs", handshake_ms}, {"prerollMs", 0}, {"droppedMs", dropped_ms},
              {"colo", "local"}}
      .dump();
}

std::string denied_message(std::string_view reason) {
  return json{{"type", "kv_denied"}, {"code", 4001}, {"reason", reason}, {"retryAfterMs", 0}}.dump();
}

std::string results_message(const Hypothesis& hyp, int generation, int result_id) {
  json words = json::array();
  for (const auto& w : hyp.words)
    words.push_back({{"word", w.word},
                     {"punctuated_word", w.punctuated.empty() ? w.word : w.punctuated},
                     {"start", rounded(w.start)},
                     {"end", rounded(w.end)},
                     {"confidence", rounded(w.confidence)}});
  json alt = {{"transcript", transcript_of(hyp)}, {"confidence", rounded(hyp.confidence)}, {"words", words}};
  return json{{"type", "Results"},
              {"is_final", hyp.is_final},
              {"speech_final", hyp.is_final},
              {"start", rounded(hyp.start)},
              {"duration", rounded(hyp.duration)},
              {"channel", {{"alternatives", json::array({alt})}}},
              {"_kv_latency", {{"generation", generation}, {"result", result_id}}}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string latency_message(const Hypothesis& hyp, int generation, int result_id, long worker_lag_ms) {
  return json{{"type", "kv_lat"},
              {"generation", generation},
              {"result", result_id},
              {"end", rounded(hyp.start + hyp.duration)},
              {"final", hyp.is_final},
              {"workerLagMs", worker_lag_ms}}
      .dump();
}

}  // namespace relay
