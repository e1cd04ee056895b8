// What a recogniser hears: one interim or final hypothesis of an utterance, in stream seconds.
#pragma once

#include <string>
#include <vector>

namespace relay {

struct HeardWord {
  std::string word;       // lower case, as the recogniser spells it
  std::string punctuated; // as the script writes it, when a keyterm gave the spelling
  double start = 0;
  double end = 0;
  double confidence = 1;
};

struct Hypothesis {
  bool is_final = false;
  double start = 0;     // start of the utterance
  double duration = 0;  // audio of the utterance heard so far
  double confidence = 1;
  std::vector<HeardWord> words;
};

}  // namespace relay
