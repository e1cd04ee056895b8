/*
 * Counts samples to time the looks, and compares word lists to decide what is sent.
 */
#include "relay/interim_cadence.h"

namespace relay {

void InterimCadence::utterance_start() {
  since_look_ = 0;
  last_sent_.clear();
}

bool InterimCadence::due(size_t samples) {
  since_look_ += samples;
  if (since_look_ < kEverySamples) return false;
  // The excess carries over: 1000 and 1000 samples pass the 1600 mark and leave 400.
  since_look_ %= kEverySamples;
  return true;
}

bool InterimCadence::changed(const Hypothesis& interim) {
  if (interim.words.empty()) return false;
  std::vector<std::string> words;
  words.reserve(interim.words.size());
  for (const auto& w : interim.words) words.push_back(w.word);
  if (words == last_sent_) return false;
  last_sent_ = std::move(words);
  return true;
}

}  // namespace relay
