// A streaming recogniser: audio in, interim and final hypotheses out. One per stream, used from
// one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/hypothesis.h"
#include "common/result.h"

namespace relay {

using HypothesisSink = std::function<void(const Hypothesis&)>;

// What the page told the stream about the script near the reader.
struct ScriptContext {
  std::vector<std::string> keyterms;
  std::string passage;  // reader words, single spaces between them; empty when none came
};

// How the recogniser's language model came out, in counts (never the words themselves).
struct ModelSummary {
  size_t passage_words = 0;  // words of the passage model, 0 when the general model alone decodes
  long passage_ms = 0;       // building the passage model and its pronunciations
  long passage_cpu_ms = 0;   // the same in CPU time of the building thread (what load does not change)
  long start_ms = 0;         // the whole start of the recogniser
};

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  virtual ModelSummary model_summary() const { return {}; }
  virtual void accept(const int16_t* samples, size_t count, const HypothesisSink& sink) = 0;
  // Ends an open utterance with its final.
  virtual void finish(const HypothesisSink& sink) = 0;
};

// Makes a recogniser for a stream with what it knows of the script.
using RecogniserFactory = std::function<ov::Result<std::unique_ptr<Recogniser>>(const ScriptContext& script)>;

}  // namespace relay
