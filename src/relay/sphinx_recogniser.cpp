#include "relay/sphinx_recogniser.h"

#include <pocketsphinx.h>
#include <ps_search.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "relay/audio_frame.h"
#include "relay/grapheme_phones.h"
#include "relay/speech_segmenter.h"

namespace relay {
namespace {

constexpr size_t kPartialEverySamples = kSampleRate / 5;  // 200 ms of speech
constexpr size_t kFrameSamples = 160;
constexpr float kNewWordWeight = 100;  // relative to the uniform distribution

struct ModelFiles {
  std::string hmm, lm, dict;
};

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Splits keyterms into dictionary spellings, remembering how the script writes each.
std::map<std::string, std::string> keyterm_words(const std::vector<std::string>& keyterms) {
  std::map<std::string, std::string> words;
  for (const auto& term : keyterms) {
    size_t i = 0;
    while (i < term.size()) {
      while (i < term.size() && term[i] == ' ') ++i;
      size_t start = i;
      while (i < term.size() && term[i] != ' ') ++i;
      std::string written = term.substr(start, i - start), lower;
      bool plain = !written.empty();
      for (char c : written) {
        if (std::isalpha(static_cast<unsigned char>(c))) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == '\'') lower += c;
        else plain = false;  // digits, dots, non-ASCII: no guess
      }
      if (plain && lower.size() >= 2) words.emplace(lower, written);
    }
  }
  return words;
}

class SphinxRecogniser final : public Recogniser, private SpeechSegmenter::Listener {
 public:
  SphinxRecogniser(ps_decoder_t* ps, cmd_ln_t* config, std::map<std::string, std::string> spellings)
      : ps_(ps), config_(config), spellings_(std::move(spellings)) {}
  ~SphinxRecogniser() override {
    ps_free(ps_);
    cmd_ln_free_r(config_);
  }

  void accept(const int16_t* samples, size_t count, const HypothesisSink& sink) override {
    sink_ = &sink;
    segmenter_.push(samples, count, *this);
    sink_ = nullptr;
  }

  void finish(const HypothesisSink& sink) override {
    sink_ = &sink;
    segmenter_.flush(*this);
    sink_ = nullptr;
  }

 private:
  void utterance_start(int64_t first_sample) override {
    utterance_start_ = static_cast<double>(first_sample) / kSampleRate;
    utterance_samples_ = 0;
    since_partial_ = 0;
    last_partial_.clear();
    ps_start_utt(ps_);
  }

  void utterance_audio(const int16_t* samples, size_t count) override {
    ps_process_raw(ps_, samples, count, FALSE, FALSE);
    utterance_samples_ += count;
    since_partial_ += count;
    if (since_partial_ < kPartialEverySamples) return;
    since_partial_ = 0;
    const char* hyp = ps_get_hyp(ps_, nullptr);
    if (!hyp || !*hyp || last_partial_ == hyp) return;
    last_partial_ = hyp;
    emit(false);
  }

  void utterance_end() override {
    ps_end_utt(ps_);
    emit(true);
    decoder_frames_ += static_cast<int>((utterance_samples_ + kFrameSamples - 1) / kFrameSamples);
  }

  void emit(bool is_final) {
    Hypothesis h;
    h.is_final = is_final;
    h.start = utterance_start_;
    h.duration = static_cast<double>(utterance_samples_) / kSampleRate;
    logmath_t* lmath = ps_get_logmath(ps_);
    double sum = 0;
    double last_end = utterance_start_;
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
      std::string word = ps_seg_word(seg);
      if (word.empty() || word[0] == '<' || word[0] == '[') continue;
      if (auto paren = word.find('('); paren != std::string::npos) word.resize(paren);
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      int32 ascr = 0, lscr = 0, lback = 0;
      int32 prob = ps_seg_prob(seg, &ascr, &lscr, &lback);
      HeardWord w;
      w.word = word;
      if (auto it = spellings_.find(word); it != spellings_.end()) w.punctuated = it->second;
      double heard_end = utterance_start_ + h.duration;
      w.start = std::clamp(utterance_start_ + (sf - decoder_frames_) / 100.0, last_end, heard_end);
      w.end = std::clamp(utterance_start_ + (ef + 1 - decoder_frames_) / 100.0, w.start + 0.01, std::max(heard_end, w.start + 0.01));
      last_end = w.end;
      // Interim paths carry no posterior (0 in the log domain reads as certainty).
      w.confidence = std::clamp(logmath_exp(lmath, prob), 0.0, 1.0);
      sum += w.confidence;
      h.words.push_back(std::move(w));
    }
    if (h.words.empty()) {
      if (!is_final) return;
      h.confidence = 0;
    } else {
      h.confidence = sum / static_cast<double>(h.words.size());
    }
    (*sink_)(h);
  }

  ps_decoder_t* ps_;
  cmd_ln_t* config_;
  std::map<std::string, std::string> spellings_;
  SpeechSegmenter segmenter_;
  const HypothesisSink* sink_ = nullptr;
  double utterance_start_ = 0;
  size_t utterance_samples_ = 0;
  size_t since_partial_ = 0;
  std::string last_partial_;
  // The decoder numbers frames from its first utterance on, one per 160 samples it was given.
  int decoder_frames_ = 0;
};

webhost::Result<std::unique_ptr<Recogniser>> make_recogniser(const ModelFiles& files,
                                                             const std::vector<std::string>& keyterms) {
  // A beam of 3,000 active HMMs a frame (the default has none) cost no accuracy on espeak-ng reads
  // and keeps one stream near a fifth of real time on one core; a phone insertion penalty of 2
  // took a few points off the word error rate there.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", files.hmm.c_str(), "-lm", files.lm.c_str(),
                                 "-dict", files.dict.c_str(), "-logfn", "/dev/null", "-bestpath", "yes",
                                 "-remove_silence", "no", "-maxhmmpf", "3000", "-pip", "2", nullptr);
  if (!config) return webhost::fail("the recogniser's settings were refused");
  ps_decoder_t* ps = ps_init(config);
  if (!ps) {
    cmd_ln_free_r(config);
    return webhost::fail("the recogniser's model could not be loaded");
  }
  auto spellings = keyterm_words(keyterms);
  std::vector<std::pair<std::string, std::string>> missing;
  for (const auto& [lower, written] : spellings) {
    if (char* known = ps_lookup_word(ps, lower.c_str())) {
      ckd_free(known);
      continue;
    }
    std::string letters;
    for (char c : lower) if (c != '\'') letters += c;
    auto phones = guess_phones(letters);
    if (!phones.empty()) missing.emplace_back(lower, phones);
  }
  // A name the reader is about to say is far likelier than the language model's uniform share of
  // an unknown word; enter it with a weight before the dictionary entry (which then keeps it).
  ngram_model_t* lm = ps_get_lm(ps, ps_get_search(ps));
  for (size_t i = 0; i < missing.size(); ++i) {
    if (lm) ngram_model_add_word(lm, missing[i].first.c_str(), kNewWordWeight);
    ps_add_word(ps, missing[i].first.c_str(), missing[i].second.c_str(), i + 1 == missing.size());
  }
  return std::unique_ptr<Recogniser>(new SphinxRecogniser(ps, config, std::move(spellings)));
}

}  // namespace

webhost::Result<RecogniserFactory> sphinx_recogniser_factory(const std::string& model_dir) {
  ModelFiles files{model_dir + "/en-us", model_dir + "/en-us.lm.bin", model_dir + "/cmudict-en-us.dict"};
  for (const auto* path : {&files.hmm, &files.lm, &files.dict})
    if (!exists(*path)) return webhost::fail("the speech model file " + *path + " is missing (install pocketsphinx-en-us)");
  return RecogniserFactory([files](const std::vector<std::string>& keyterms) { return make_recogniser(files, keyterms); });
}

}  // namespace relay
