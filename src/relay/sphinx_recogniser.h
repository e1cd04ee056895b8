// Pocketsphinx behind the recogniser interface: utterances cut on pauses, a partial every few
// hundred milliseconds of speech, a final with word posteriors at each pause.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "relay/passage_model.h"
#include "relay/recogniser.h"

namespace relay {

inline constexpr const char* kDefaultModelDir = "/usr/share/pocketsphinx/model/en-us";

// How the decoder searches and how much the script model counts. The defaults are the relay's;
// the offline voice bench tries others against the same audio.
struct DecoderSettings {
  // The passage model's share of each word's probability; the general model keeps the rest, so
  // at 0.5 an ad-lib costs at most a factor of two against the general model alone.
  float passage_weight = 0.5f;
  PassageModelShape passage_shape;
  bool non_rhotic_variants = true;
  // Decoder arguments by name ("-lw", "8"), each in place of the relay's own value or beside them.
  std::vector<std::pair<std::string, std::string>> decoder_args;
};

// The factory checks the model files once; each recogniser loads its own decoder.
ov::Result<RecogniserFactory> sphinx_recogniser_factory(const std::string& model_dir, DecoderSettings settings = {});

}  // namespace relay
