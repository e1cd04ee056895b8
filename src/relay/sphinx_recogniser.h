// Pocketsphinx behind the recogniser interface: utterances cut on pauses, a partial every few
// hundred milliseconds of speech, a final with word posteriors at each pause.
#pragma once

#include <string>

#include "relay/recogniser.h"

namespace relay {

inline constexpr const char* kDefaultModelDir = "/usr/share/pocketsphinx/model/en-us";

// The factory checks the model files once; each recogniser loads its own decoder.
ov::Result<RecogniserFactory> sphinx_recogniser_factory(const std::string& model_dir);

}  // namespace relay
