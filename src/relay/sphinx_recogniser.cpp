#include "relay/sphinx_recogniser.h"

#include <pocketsphinx.h>
#include <ps_search.h>
#include <sphinxbase/err.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/text.h"
#include "relay/audio_frame.h"
#include "relay/elapsed.h"
#include "relay/grapheme_phones.h"
#include "relay/interim_cadence.h"
#include "relay/passage_model.h"
#include "relay/speech_segmenter.h"

namespace relay {
namespace {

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
      std::string written = term.substr(start, i - start);
      std::string lower = ov::text::ascii_lower(written);
      // Letters and apostrophes only: digits, dots, non-ASCII get no guess.
      bool plain = !lower.empty() && std::all_of(lower.begin(), lower.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
      if (plain && lower.size() >= 2) words.emplace(lower, written);
    }
  }
  return words;
}

class SphinxRecogniser final : public Recogniser, private SpeechSegmenter::Listener {
 public:
  SphinxRecogniser(ps_decoder_t* ps, cmd_ln_t* config, std::map<std::string, std::string> spellings,
                   ModelSummary summary)
      : ps_(ps), config_(config), spellings_(std::move(spellings)), summary_(summary) {}
  ~SphinxRecogniser() override {
    ps_free(ps_);
    cmd_ln_free_r(config_);
  }

  ModelSummary model_summary() const override { return summary_; }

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
    cadence_.utterance_start();
    ps_start_utt(ps_);
  }

  void utterance_audio(const int16_t* samples, size_t count) override {
    ps_process_raw(ps_, samples, count, FALSE, FALSE);
    utterance_samples_ += count;
    if (!cadence_.due(count)) return;
    const char* hyp = ps_get_hyp(ps_, nullptr);
    if (!hyp || !*hyp) return;
    Hypothesis h = heard(false);
    if (cadence_.changed(h)) (*sink_)(h);
  }

  void utterance_end() override {
    ps_end_utt(ps_);
    Hypothesis h = heard(true);
    if (h.words.empty()) h.confidence = 0;
    (*sink_)(h);
    decoder_frames_ += static_cast<int>((utterance_samples_ + kFrameSamples - 1) / kFrameSamples);
  }

  Hypothesis heard(bool is_final) {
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
    if (!h.words.empty()) h.confidence = sum / static_cast<double>(h.words.size());
    return h;
  }

  ps_decoder_t* ps_;
  cmd_ln_t* config_;
  std::map<std::string, std::string> spellings_;
  ModelSummary summary_;
  SpeechSegmenter segmenter_;
  const HypothesisSink* sink_ = nullptr;
  double utterance_start_ = 0;
  size_t utterance_samples_ = 0;
  InterimCadence cadence_;
  // The decoder numbers frames from its first utterance on, one per 160 samples it was given.
  int decoder_frames_ = 0;
};

long thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Reads ARPA text as a language model without it touching the disk: from an anonymous memory
// file, by the path the process sees it under.
ngram_model_t* read_arpa_in_memory(cmd_ln_t* config, logmath_t* lmath, const std::string& arpa) {
  int fd = memfd_create("passage-model", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t written = 0;
  while (written < arpa.size()) {
    ssize_t n = write(fd, arpa.data() + written, arpa.size() - written);
    if (n <= 0) {
      close(fd);
      return nullptr;
    }
    written += static_cast<size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  ngram_model_t* lm = ngram_model_read(config, path.c_str(), NGRAM_ARPA, lmath);
  close(fd);
  return lm;
}

// Gives every word the dictionary lacks a guessed pronunciation; answers how many it added.
size_t add_missing_words(ps_decoder_t* ps, const std::set<std::string>& words) {
  size_t added = 0;
  for (const auto& word : words) {
    if (char* known = ps_lookup_word(ps, word.c_str())) {
      ckd_free(known);
      continue;
    }
    std::string letters;
    for (char c : word) if (c != '\'') letters += c;
    auto phones = guess_phones(letters);
    if (!phones.empty() && ps_add_word(ps, word.c_str(), phones.c_str(), FALSE) >= 0) ++added;
  }
  return added;
}

// Gives each word a non-rhotic alternate beside each of its dictionary pronunciations, numbered
// after the dictionary's own alternates; the decoder scores an alternate as its base word.
size_t add_non_rhotic_variants(ps_decoder_t* ps, const std::set<std::string>& words) {
  size_t added = 0;
  for (const auto& word : words) {
    std::vector<std::string> prons;
    for (;;) {
      std::string key = prons.empty() ? word : word + "(" + std::to_string(prons.size() + 1) + ")";
      char* phones = ps_lookup_word(ps, key.c_str());
      if (!phones) break;
      prons.emplace_back(phones);
      ckd_free(phones);
    }
    if (prons.empty()) continue;
    size_t next = prons.size() + 1;
    std::set<std::string> have(prons.begin(), prons.end());
    for (const auto& p : prons) {
      std::string variant = non_rhotic_phones(p);
      if (variant.empty() || !have.insert(variant).second) continue;
      std::string key = word + "(" + std::to_string(next) + ")";
      if (ps_add_word(ps, key.c_str(), variant.c_str(), FALSE) >= 0) {
        ++next;
        ++added;
      }
    }
  }
  return added;
}

// The decoder's arguments: the relay's own, each replaced or joined by the settings' ones.
cmd_ln_t* decoder_config(const ModelFiles& files, const DecoderSettings& settings) {
  // The search keeps at most 5,000 active HMMs and 40 distinct words leaving a frame (the
  // defaults have no limit): on espeak-ng's formant voices, which the acoustic model matches
  // poorly, the right script word was often pruned at 3,000 and 20 before the language model
  // could pick it. A language weight of 8 in the search (6.5 by default), 11 when the final's
  // lattice is rescored (9.5), and a word insertion probability of 2 (0.65) took the rest: the
  // heavier weight prunes enough to pay for the wider beams, and the words it would drop come
  // back with the insertion bonus. A phone insertion penalty of 2 took a few points off the
  // word error rate there. Without the second (flat lexicon) pass a final is the interims' own
  // search rescored, so words are seldom revised at the pause and the decoder needs about a third
  // less CPU; with the script model it cost no accuracy. The language model is set later, once
  // the dictionary holds the script's words, so the search is built once.
  std::vector<std::pair<std::string, std::string>> args = {
      {"-hmm", files.hmm}, {"-dict", files.dict}, {"-bestpath", "yes"}, {"-fwdflat", "no"}, {"-remove_silence", "no"},
      {"-maxhmmpf", "5000"}, {"-maxwpf", "40"}, {"-lw", "8"}, {"-bestpathlw", "11"}, {"-wip", "2"}, {"-pip", "2"}};
  for (const auto& [name, value] : settings.decoder_args) {
    auto it = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == name; });
    if (it != args.end()) it->second = value;
    else args.emplace_back(name, value);
  }
  std::vector<char*> argv;
  for (auto& [name, value] : args) {
    argv.push_back(name.data());
    argv.push_back(value.data());
  }
  return cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
}

ov::Result<std::unique_ptr<Recogniser>> make_recogniser(const ModelFiles& files, const DecoderSettings& settings,
                                                        const ScriptContext& script) {
  auto began = Clock::now();
  cmd_ln_t* config = decoder_config(files, settings);
  if (!config) return ov::fail("the recogniser's settings were refused");
  ps_decoder_t* ps = ps_init(config);
  if (!ps) {
    cmd_ln_free_r(config);
    return ov::fail("the recogniser's model could not be loaded");
  }
  auto give_up = [&](const char* why) {
    ps_free(ps);
    cmd_ln_free_r(config);
    return ov::Result<std::unique_ptr<Recogniser>>(ov::fail(why));
  };
  logmath_t* lmath = ps_get_logmath(ps);
  ngram_model_t* general = ngram_model_read(config, files.lm.c_str(), NGRAM_AUTO, lmath);
  if (!general) return give_up("the recogniser's language model could not be loaded");

  auto passage_began = Clock::now();
  long passage_cpu_began = thread_cpu_ms();
  auto spellings = keyterm_words(script.keyterms);
  auto sentences = passage_sentences(script.passage);
  ModelSummary summary;
  std::set<std::string> vocabulary;
  for (const auto& s : sentences) {
    summary.passage_words += s.size();
    vocabulary.insert(s.begin(), s.end());
  }
  std::set<std::string> keyterm_only;
  for (const auto& [lower, written] : spellings)
    if (!vocabulary.count(lower)) keyterm_only.insert(lower);

  ngram_model_t* lm = general;
  if (!sentences.empty()) {
    // Keyterms outside the passage still get a share of it, each as a sentence of its own.
    for (const auto& word : keyterm_only) sentences.push_back({word});
    vocabulary.insert(keyterm_only.begin(), keyterm_only.end());
    add_missing_words(ps, vocabulary);
    // Readers from much of Britain say the script's "farmer" as F AA M AH, which the American
    // dictionary lacks.
    if (settings.non_rhotic_variants) add_non_rhotic_variants(ps, vocabulary);
    ngram_model_t* passage = read_arpa_in_memory(config, lmath, passage_arpa(sentences, settings.passage_shape));
    if (!passage) {
      ngram_model_free(general);
      return give_up("the script's language model could not be built");
    }
    ngram_model_t* models[] = {general, passage};
    const char* names[] = {"general", "passage"};
    const float32 weights[] = {1 - settings.passage_weight, settings.passage_weight};
    lm = ngram_model_set_init(config, models, const_cast<char**>(names), weights, 2);
    ngram_model_free(passage);  // the set holds its own references
    ngram_model_free(general);
    if (!lm) return give_up("the script's language model could not be built");
  } else {
    // A name the reader is about to say is far likelier than the language model's uniform share
    // of an unknown word.
    std::set<std::string> missing;
    for (const auto& word : keyterm_only)
      if (ngram_wid(general, word.c_str()) == ngram_unknown_wid(general)) missing.insert(word);
    for (const auto& word : missing) ngram_model_add_word(general, word.c_str(), kNewWordWeight);
    add_missing_words(ps, keyterm_only);
  }
  if (!sentences.empty()) {
    summary.passage_ms = ms_since(passage_began);
    summary.passage_cpu_ms = thread_cpu_ms() - passage_cpu_began;
  }
  bool searching = ps_set_lm(ps, "script", lm) == 0 && ps_set_search(ps, "script") == 0;
  ngram_model_free(lm);  // the search holds its own reference
  if (!searching) return give_up("the recogniser's search could not be set up");
  summary.start_ms = ms_since(began);
  return std::unique_ptr<Recogniser>(new SphinxRecogniser(ps, config, std::move(spellings), summary));
}

}  // namespace

ov::Result<RecogniserFactory> sphinx_recogniser_factory(const std::string& model_dir, DecoderSettings settings) {
  // The library's log is one file for the whole process; a decoder asked to redirect it closes
  // and reopens that file under every other decoder's feet. Silence it once, before any stream.
  static std::once_flag quiet;
  std::call_once(quiet, [] { err_set_logfp(nullptr); });
  ModelFiles files{model_dir + "/en-us", model_dir + "/en-us.lm.bin", model_dir + "/cmudict-en-us.dict"};
  for (const auto* path : {&files.hmm, &files.lm, &files.dict})
    if (!exists(*path)) return ov::fail("the speech model file " + *path + " is missing (install pocketsphinx-en-us)");
  return RecogniserFactory([files, settings = std::move(settings)](const ScriptContext& script) {
    return make_recogniser(files, settings, script);
  });
}

}  // namespace relay
