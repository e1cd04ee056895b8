/*
 * Produces hypotheses from a fixed word list, paced by the length of the speech and not by its
 * content. accept() and finish() feed the segmenter, which calls back into the private listener
 * methods; these report through the sink of the call in progress.
 */
#include "relay/scripted_recogniser.h"

#include <thread>

#include "relay/audio_frame.h"
#include "relay/interim_cadence.h"
#include "relay/speech_segmenter.h"

namespace relay {
namespace {

constexpr size_t kSamplesPerWord = kSampleRate / 10;
constexpr const char* kNothingHeard = "_";

class ScriptedRecogniser final : public Recogniser, private SpeechSegmenter::Listener {
 public:
  explicit ScriptedRecogniser(std::vector<std::string> words) : words_(std::move(words)) {}

  void accept(const int16_t* samples, size_t count, const HypothesisSink& sink) override {
    sink_ = &sink;
    segmenter_.push(samples, count, *this);
  }
  void finish(const HypothesisSink& sink) override {
    sink_ = &sink;
    segmenter_.flush(*this);
  }

 private:
  void utterance_start(int64_t first_sample) override {
    // next_ is not reset: with the words a, b, c, a 250 ms utterance takes a and b, and the
    // following one begins with c.
    hyp_ = Hypothesis{};
    hyp_.start = static_cast<double>(first_sample) / kSampleRate;
    samples_ = 0;
    heard_slots_ = 0;
    cadence_.utterance_start();
  }
  void utterance_audio(const int16_t*, size_t count) override {
    samples_ += count;
    hyp_.duration = static_cast<double>(samples_) / kSampleRate;
    // The empty check also keeps the modulo below from dividing by zero. The third slot fills at
    // 300 ms, and its word spans 0.20 to 0.29 s from the start.
    while (!words_.empty() && samples_ / kSamplesPerWord > heard_slots_) {
      const auto& word = words_[next_++ % words_.size()];
      double start = hyp_.start + static_cast<double>(heard_slots_ * kSamplesPerWord) / kSampleRate;
      ++heard_slots_;
      if (word != kNothingHeard) hyp_.words.push_back(HeardWord{word, {}, start, start + 0.09, 0.95});
    }
    hyp_.is_final = false;
    if (cadence_.due(count) && cadence_.changed(hyp_)) (*sink_)(hyp_);
  }
  void utterance_end() override {
    hyp_.is_final = true;
    // An utterance too short for one slot, or with nothing but "_" slots, ends without a final.
    if (!hyp_.words.empty()) (*sink_)(hyp_);
  }

  std::vector<std::string> words_;
  SpeechSegmenter segmenter_;
  const HypothesisSink* sink_ = nullptr;
  InterimCadence cadence_;
  Hypothesis hyp_;
  size_t samples_ = 0;
  size_t heard_slots_ = 0;
  size_t next_ = 0;
};

}  // namespace

RecogniserFactory scripted_recogniser_factory(std::vector<std::string> words, std::chrono::milliseconds load) {
  return [words, load](const ScriptContext&) -> ov::Result<std::unique_ptr<Recogniser>> {
    // Blocks the thread that makes the recogniser.
    if (load.count() > 0) std::this_thread::sleep_for(load);
    return std::unique_ptr<Recogniser>(new ScriptedRecogniser(words));
  };
}

}  // namespace relay
