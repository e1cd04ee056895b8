// A streaming recogniser: audio in, interim and final hypotheses out. One per stream, used from
// one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/hypothesis.h"
#include "webhost/result.h"

namespace relay {

using HypothesisSink = std::function<void(const Hypothesis&)>;

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  virtual void accept(const int16_t* samples, size_t count, const HypothesisSink& sink) = 0;
  // Ends an open utterance with its final.
  virtual void finish(const HypothesisSink& sink) = 0;
};

// Makes a recogniser for a stream with the stream's keyterms.
using RecogniserFactory =
    std::function<webhost::Result<std::unique_ptr<Recogniser>>(const std::vector<std::string>& keyterms)>;

}  // namespace relay
