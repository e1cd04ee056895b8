// Interim results: looked at every 100 ms of an utterance's audio, sent only when they changed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "relay/scripted_recogniser.h"

namespace {

std::vector<int16_t> sound(double seconds, int amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * 16000));
  // The sign flips every 16 samples, giving a 500 Hz square wave at 16 kHz. Amplitude 0 gives
  // silence.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i >> 4) & 1 ? amplitude : -amplitude);
  return s;
}

// Half a second of quiet, sound, then enough quiet to end the utterance.
std::vector<int16_t> utterance_of(double seconds) {
  std::vector<int16_t> audio = sound(0.5, 0);
  for (const auto& part : {sound(seconds, 8000), sound(0.6, 0)}) audio.insert(audio.end(), part.begin(), part.end());
  return audio;
}

std::string words_of(const relay::Hypothesis& h) {
  std::string out;
  for (const auto& w : h.words) out += (out.empty() ? "" : " ") + w.word;
  return out;
}

// Plays the audio through a scripted recogniser and collects interims and finals in the order they
// were sent.
std::vector<relay::Hypothesis> hear(const std::vector<std::string>& script, const std::vector<int16_t>& audio) {
  auto made = relay::scripted_recogniser_factory(script)(relay::ScriptContext{});
  std::vector<relay::Hypothesis> out;
  relay::HypothesisSink sink = [&](const relay::Hypothesis& h) { out.push_back(h); };
  // 1000 samples are 62.5 ms, while a look is due every 1600, so looks fall inside pieces. The
  // last piece may be shorter.
  for (size_t i = 0; i < audio.size(); i += 1000)  // socket-sized pieces, not aligned to the cadence
    made.value()->accept(audio.data() + i, std::min<size_t>(1000, audio.size() - i), sink);
  // Lets the recogniser deliver what is still pending once the audio ends.
  made.value()->finish(sink);
  return out;
}

TEST(InterimCadence, AGrowingHypothesisIsSentEvery100msOfAudioWithItsWordTimes) {
  // The script has no "_" entries, so the hypothesis keeps growing from look to look and none is
  // held back as unchanged.
  auto heard = hear({"alpha", "bravo", "charlie", "delta"}, utterance_of(1.2));
  ASSERT_GE(heard.size(), 4u);
  ASSERT_TRUE(heard.back().is_final);
  std::vector<double> durations;
  // Stops one short of the end because the last entry is the final.
  for (size_t i = 0; i + 1 < heard.size(); ++i) {
    EXPECT_FALSE(heard[i].is_final);
    durations.push_back(heard[i].duration);
    for (const auto& w : heard[i].words) EXPECT_LE(w.end, heard[i].start + heard[i].duration + 1e-9) << "a word lies in the audio heard";
  }
  // Durations are compared as differences, so the test does not depend on where exactly the
  // utterance was found to begin.
  for (size_t i = 1; i < durations.size(); ++i) EXPECT_NEAR(durations[i] - durations[i - 1], 0.1, 1e-6) << "interim " << i;
  EXPECT_EQ(heard[0].words.size(), 1u) << "the first interim comes 100 ms into the utterance, not at its end";
}

TEST(InterimCadence, AnUnchangedHypothesisIsNeverSentAgain) {
  // Two seconds of sound span about twenty looks, well past the second word at 800 ms, so
  // resending unchanged text would show up as extra entries.
  std::vector<int16_t> audio = utterance_of(2.0);
  // Words at 100 and 800 ms, then nothing new until the end of the list comes round again.
  auto heard = hear({"alpha", "_", "_", "_", "_", "_", "_", "bravo", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_", "_"}, audio);
  std::vector<std::string> interims;
  for (const auto& h : heard)
    if (!h.is_final) interims.push_back(words_of(h));
  EXPECT_EQ(interims, (std::vector<std::string>{"alpha", "alpha bravo"})) << "looks between 100 and 800 ms and after 800 ms found nothing new";
  ASSERT_TRUE(heard.back().is_final);
  EXPECT_EQ(words_of(heard.back()), "alpha bravo") << "the final comes whether or not it repeats the last interim";
}

}  // namespace
