// The real recogniser: streams that start at the same moment, each with its own decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "relay/sphinx_recogniser.h"

namespace {

std::vector<int16_t> hum(double seconds) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(6000 * std::sin(i * 0.05) * std::sin(i * 0.0007));
  return s;
}

TEST(SphinxRecogniser, EightStreamsStartingTogetherEachGetADecoder) {
  auto factory = relay::sphinx_recogniser_factory(relay::kDefaultModelDir);
  ASSERT_TRUE(factory) << factory.error();
  constexpr int kStreams = 8;
  std::latch go(kStreams);
  std::vector<std::string> outcome(kStreams);
  std::vector<std::thread> threads;
  auto audio = hum(1.0);
  for (int i = 0; i < kStreams; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      auto made = factory.value()(relay::ScriptContext{{"Kelvara"}, "Please welcome Kelvara to the stage."});
      if (!made) {
        outcome[i] = made.error();
        return;
      }
      int heard = 0;
      relay::HypothesisSink sink = [&](const relay::Hypothesis&) { ++heard; };
      made.value()->accept(audio.data(), audio.size(), sink);
      made.value()->finish(sink);
      outcome[i] = "ready";
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kStreams; ++i) EXPECT_EQ(outcome[i], "ready") << "stream " << i;
}

}  // namespace

namespace {

// A decoder setting reaches the decoder: one it cannot read makes the stream fail in words
// rather than decode with the relay's own value.
TEST(SphinxRecogniser, ADecoderArgumentItCannotReadIsRefusedInWords) {
  relay::DecoderSettings settings;
  settings.decoder_args = {{"-maxhmmpf", "many"}};
  auto factory = relay::sphinx_recogniser_factory(relay::kDefaultModelDir, settings);
  ASSERT_TRUE(factory) << factory.error();
  auto made = factory.value()(relay::ScriptContext{});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "the recogniser's settings were refused");
}

}  // namespace
