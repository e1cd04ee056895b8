// Splits a stream into utterances on pauses, by frame energy against a tracked noise floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace relay {

class SpeechSegmenter {
 public:
  struct Listener {
    virtual ~Listener() = default;
    virtual void utterance_start(int64_t first_sample) = 0;
    virtual void utterance_audio(const int16_t* samples, size_t count) = 0;
    virtual void utterance_end() = 0;
  };

  static constexpr size_t kFrame = 160;             // 10 ms
  static constexpr int kStartFrames = 3;            // speech this long opens an utterance
  static constexpr int kPrerollFrames = 25;         // audio kept from before the opening
  static constexpr int kPauseFrames = 20;           // a pause this long ends it
  static constexpr int kMaxUtteranceFrames = 1500;  // long speech is cut into 15 s pieces

  void push(const int16_t* samples, size_t count, Listener& out);
  void flush(Listener& out);

 private:
  void frame(const int16_t* f, Listener& out);

  std::vector<int16_t> partial_;
  std::deque<std::vector<int16_t>> preroll_;
  int64_t next_sample_ = 0;  // stream position of the next whole frame
  double floor_db_ = -70;
  int speech_run_ = 0;
  int silence_run_ = 0;
  int utterance_frames_ = 0;
  bool in_utterance_ = false;
};

}  // namespace relay
