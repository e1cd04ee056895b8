/*
 * Feeds synthetic 16 kHz audio to the speech segmenter and checks where it opens and closes
 * utterances. tone() makes the samples, push() hands them over, and Recorder turns the callbacks
 * into start positions, lengths and a count of ends for the assertions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "relay/speech_segmenter.h"

namespace {

// The start callback must come before any audio: it adds the entry that utterance_audio then grows
// through lengths.back(), which is undefined on an empty vector.
struct Recorder : relay::SpeechSegmenter::Listener {
  std::vector<int64_t> starts;
  std::vector<size_t> lengths;  // samples per utterance
  int ends = 0;
  void utterance_start(int64_t first) override {
    starts.push_back(first);
    lengths.push_back(0);
  }
  void utterance_audio(const int16_t*, size_t n) override { lengths.back() += n; }
  void utterance_end() override { ++ends; }
};

// An amplitude of 0 gives pure silence, so the same helper makes both phrases and pauses.
std::vector<int16_t> tone(double seconds, double amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(i * 0.07));
  return s;
}

TEST(SpeechSegmenter, TwoPhrasesSplitAtThePauseWithTheirPositions) {
  std::vector<int16_t> audio;
  auto append = [&](std::vector<int16_t> part) { audio.insert(audio.end(), part.begin(), part.end()); };
  append(tone(1.0, 0));
  append(tone(0.8, 8000));
  append(tone(0.7, 0));
  append(tone(0.5, 8000));
  append(tone(1.0, 0));
  relay::SpeechSegmenter seg;
  Recorder rec;
  // Odd-sized pieces, as frames come off a socket.
  for (size_t i = 0; i < audio.size(); i += 1234) seg.push(audio.data() + i, std::min<size_t>(1234, audio.size() - i), rec);
  ASSERT_EQ(rec.starts.size(), 2u);
  EXPECT_EQ(rec.ends, 2);
  // Each opens within the pre-roll before its speech began.
  EXPECT_NEAR(rec.starts[0], 16000 - 22 * 160, 160);
  // The second phrase begins after 1.0 + 0.8 + 0.7 = 2.5 s, at sample 40000; less 22 * 160 = 3520
  // samples of pre-roll, that is 36480, give or take 160.
  EXPECT_NEAR(rec.starts[1], static_cast<int64_t>(2.5 * 16000) - 22 * 160, 160);
  EXPECT_GE(rec.lengths[0], static_cast<size_t>(0.8 * 16000));
}

TEST(SpeechSegmenter, FlushEndsAnOpenUtterance) {
  relay::SpeechSegmenter seg;
  Recorder rec;
  auto speech = tone(0.5, 8000);
  seg.push(speech.data(), speech.size(), rec);
  EXPECT_EQ(rec.ends, 0);
  seg.flush(rec);
  EXPECT_EQ(rec.ends, 1);
}

TEST(SpeechSegmenter, SteadyQuietNoiseIsNotSpeech) {
  relay::SpeechSegmenter seg;
  Recorder rec;
  auto hiss = tone(3.0, 60);  // about -55 dBFS
  seg.push(hiss.data(), hiss.size(), rec);
  EXPECT_TRUE(rec.starts.empty());
}

}  // namespace
