/*
 * Cuts samples into whole frames, compares each frame's level with a moving noise floor, and
 * reports utterances to a listener as start, audio and end calls. State carries over between
 * pushes, so an object serves one stream, fed in order, and flush() ends an utterance still open
 * when the input stops.
 */
#include "relay/speech_segmenter.h"

#include <algorithm>
#include <cmath>

namespace relay {
namespace {

double frame_db(const int16_t* f) {
  double sum = 0;
  for (size_t i = 0; i < SpeechSegmenter::kFrame; ++i) sum += static_cast<double>(f[i]) * f[i];
  // Full scale is 0 dB; the small term puts digital silence at -100 dB and avoids the log of zero.
  return 10.0 * std::log10(sum / SpeechSegmenter::kFrame / (32768.0 * 32768.0) + 1e-10);
}

}  // namespace

void SpeechSegmenter::push(const int16_t* samples, size_t count, Listener& out) {
  size_t i = 0;
  if (!partial_.empty()) {
    size_t take = std::min(count, kFrame - partial_.size());
    partial_.insert(partial_.end(), samples, samples + take);
    i = take;
    if (partial_.size() < kFrame) return;
    frame(partial_.data(), out);
    partial_.clear();
  }
  for (; i + kFrame <= count; i += kFrame) frame(samples + i, out);
  // After a first push of 400 samples, 80 wait here; a push of 100 then completes that frame and
  // leaves 20.
  partial_.assign(samples + i, samples + count);
}

void SpeechSegmenter::flush(Listener& out) {
  if (in_utterance_) {
    if (!partial_.empty()) out.utterance_audio(partial_.data(), partial_.size());
    out.utterance_end();
  }
  in_utterance_ = false;
  partial_.clear();
  speech_run_ = silence_run_ = utterance_frames_ = 0;
}

void SpeechSegmenter::frame(const int16_t* f, Listener& out) {
  double db = frame_db(f);
  // A floor of -50 dB gives a threshold of -35; a floor of -80 would give -65, which is raised to
  // -55.
  double threshold = std::max(floor_db_ + 15.0, -55.0);
  bool speech = db > threshold;
  // The floor falls quickly to quiet frames and rises slowly, so speech never becomes the floor.
  if (db < floor_db_) floor_db_ = 0.7 * floor_db_ + 0.3 * db;
  else if (!speech) floor_db_ += 0.01 * (db - floor_db_);
  else floor_db_ += 0.0005 * (db - floor_db_);
  int64_t frame_start = next_sample_;
  next_sample_ += kFrame;

  if (!in_utterance_) {
    preroll_.emplace_back(f, f + kFrame);
    if (preroll_.size() > kPrerollFrames) preroll_.pop_front();
    speech_run_ = speech ? speech_run_ + 1 : 0;
    if (speech_run_ < kStartFrames) return;
    in_utterance_ = true;
    silence_run_ = 0;
    utterance_frames_ = static_cast<int>(preroll_.size());
    // Dates the start back to the oldest preroll frame: with 25 held and this frame at 16000,
    // 16000 + 160 - 4000 = 12160.
    out.utterance_start(frame_start + static_cast<int64_t>(kFrame) - static_cast<int64_t>(preroll_.size() * kFrame));
    for (const auto& p : preroll_) out.utterance_audio(p.data(), p.size());
    preroll_.clear();
    return;
  }
  out.utterance_audio(f, kFrame);
  ++utterance_frames_;
  silence_run_ = speech ? 0 : silence_run_ + 1;
  if (silence_run_ >= kPauseFrames || utterance_frames_ >= kMaxUtteranceFrames) {
    out.utterance_end();
    in_utterance_ = false;
    // After a cut for length, three more speech frames open the next utterance and are replayed
    // from the preroll, so none are lost.
    speech_run_ = 0;
  }
}

}  // namespace relay
