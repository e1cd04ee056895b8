/*
 * Reads the page's configuration message and writes the relay's replies, all as JSON. Parsing
 * treats the two script fields differently: a bad passage refuses the whole configuration, while
 * keyterms that are unusable or over budget are left out silently. The writers keep no state, so
 * the caller supplies the generation and result numbers that tie a result to its latency message.
 */
#include "relay/protocol_messages.h"

#include "common/text.h"
#include "relay/passage_model.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace relay {
namespace {

using nlohmann::json;

// Each blank-separated word costs a third of its bytes, rounded up. "New York" costs 1 + 2 = 3.
// Bytes are counted, not characters, so accented letters and other scripts cost more.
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

// Rounds to three decimals, so times are sent in whole milliseconds: 1.23456 becomes 1.235.
double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

std::string transcript_of(const Hypothesis& hyp) {
  std::string text;
  for (const auto& w : hyp.words) {
    if (!text.empty()) text += ' ';
    text += w.punctuated.empty() ? w.word : w.punctuated;
  }
  return text;
}

ov::Result<std::string> checked_passage(const json& value) {
  const char* refused = "The voice relay refused the script passage: ";
  if (!value.is_string()) return ov::fail(std::string(refused) + "it was not text.");
  std::string text = value.get<std::string>();
  if (text.size() > kMaxPassageBytes) return ov::fail(std::string(refused) + "it is longer than 32 KiB.");
  // Steps by whole UTF-8 sequences, so the control check sees code points and not stray bytes.
  // Tabs and line breaks are refused too, as they lie below 0x20.
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = ov::text::utf8_sequence(text, i, cp);
    if (n == 0) return ov::fail(std::string(refused) + "it is not valid UTF-8 text.");
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return ov::fail(std::string(refused) + "it holds a control character.");
    i += n;
  }
  // The words the script model is built from: the pieces between blanks, hyphens, dashes and
  // slashes that the dictionary can spell, however the page joined them.
  size_t words = 0;
  // Counted with the same splitter that feeds the model, so a joined form such as "one-two/three"
  // counts as three words and cannot slip past the limit.
  for (const auto& sentence : passage_sentences(text)) words += sentence.size();
  if (words > kMaxPassageWords) return ov::fail(std::string(refused) + "it has more than 2,000 words.");
  return text;
}

}  // namespace

// There are three outcomes: no value when the text is not a configuration, an error when it is one
// that must be refused, and otherwise the settings.
std::optional<ov::Result<StreamConfig>> parse_config(std::string_view text) {
  // The false turns exceptions off, so bad JSON comes back as a discarded value. That is not an
  // object, so audio text ends at the nullopt below.
  auto msg = json::parse(text.begin(), text.end(), nullptr, false);
  if (msg.is_discarded() && !text.empty() && text.front() == '{')  // audio frames are base64, never JSON
    return ov::Result<StreamConfig>(ov::fail("The voice relay could not read the stream configuration: it is not valid JSON."));
  if (!msg.is_object() || msg.value("type", std::string()) != "kv_config") return std::nullopt;
  StreamConfig config;
  if (auto it = msg.find("passage"); it != msg.end()) {
    auto passage = checked_passage(*it);
    if (!passage) return ov::Result<StreamConfig>(ov::fail(passage.error()));
    config.passage = std::move(passage).value();
  }
  int budget = 0;
  // Keyterms that are missing or not an array leave the list empty and are no error.
  if (auto it = msg.find("keyterms"); it != msg.end() && it->is_array()) {
    for (const auto& term : *it) {
      if (config.keyterms.size() >= kMaxKeyterms) break;
      if (!term.is_string() || term.get<std::string>().empty()) continue;
      auto s = term.get<std::string>();
      int cost = estimate_tokens(s);
      // Skips only this term, so a shorter one later can still fit: with 398 spent, a cost of 3 is
      // passed over and a cost of 2 is taken.
      if (budget + cost > kKeytermTokenBudget) continue;
      budget += cost;
      config.keyterms.push_back(std::move(s));
    }
  }
  return config;
}

std::string status_message() { return json{{"type", "kv_status"}, {"status", "admitted"}}.dump(); }

// The preroll is a constant 0 here, and the model figures are all 0 when the caller passes no
// summary.
std::string ready_message(long handshake_ms, long dropped_ms, const ModelSummary& model) {
  return json{{"type", "kv_ready"},    {"handshakeMs", handshake_ms},          {"prerollMs", 0},
              {"droppedMs", dropped_ms}, {"colo", "local"},                      {"passageWords", model.passage_words},
              {"passageModelMs", model.passage_ms}, {"passageModelCpuMs", model.passage_cpu_ms},
              {"recogniserStartMs", model.start_ms}}
      .dump();
}

std::string denied_message(std::string_view reason, int code) {
  return json{{"type", "kv_denied"}, {"code", code}, {"reason", reason}, {"retryAfterMs", 0}}.dump();
}

// A word without a punctuated form falls back to its plain one, here and in the transcript, so the
// two agree. The replace handler matters because dump throws on invalid UTF-8 by default; bad
// bytes become U+FFFD instead.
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

// The end is the start plus the duration, rounded after adding so that two rounding errors do not
// pile up.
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
