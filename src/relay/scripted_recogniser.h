// A recogniser stand-in for test builds: it "hears" the next word of a fixed list for every
// 100 ms of speech, so tests get words from audio that has none (a tone, noise). A "_" in the
// list is 100 ms in which it hears nothing new. Interims follow the real recogniser's cadence.
// `load` is how long making one takes, as loading the real model does.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "relay/recogniser.h"

namespace relay {

RecogniserFactory scripted_recogniser_factory(std::vector<std::string> words,
                                              std::chrono::milliseconds load = std::chrono::milliseconds{0});

}  // namespace relay
