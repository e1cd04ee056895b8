// When a growing hypothesis becomes an interim result: it is looked at every 100 ms of an
// utterance's audio, and sent only when its words differ from the last interim sent, since a
// repeated hypothesis confirms nothing to the page and only delays the words it waits for.
// Looking every 200 ms kept each new word waiting 100 ms more on average before it was sent;
// the look itself (the search's best word exits) costs little beside decoding the audio.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "relay/audio_frame.h"
#include "relay/hypothesis.h"

namespace relay {

class InterimCadence {
 public:
  static constexpr size_t kEverySamples = kSampleRate / 10;

  void utterance_start();
  // Counts the utterance's audio; true when it is time to look at the hypothesis again.
  bool due(size_t samples);
  // True, and remembered, when the hypothesis has words and they are not the last interim's.
  bool changed(const Hypothesis& interim);

 private:
  size_t since_look_ = 0;
  std::vector<std::string> last_sent_;
};

}  // namespace relay
