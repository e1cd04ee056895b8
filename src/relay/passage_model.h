// A small n-gram language model of the script passage around the reader, written as ARPA text
// for the recogniser to read and blend with its general English model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace relay {

using Sentence = std::vector<std::string>;

// The passage's words in dictionary spelling (lower-case ASCII letters and apostrophes), cut into
// sentences at . ! ? Words the recogniser cannot spell (digits, other scripts) are left out.
std::vector<Sentence> passage_sentences(std::string_view passage);

// How the counts become probabilities.
struct PassageModelShape {
  double discount = 0.5;       // taken from every seen bigram and trigram count for the lower orders
  double unigram_floor = 0.5;  // added to every word's count, so each keeps some mass
};

// A trigram model with absolute discounting, in backoff form: every sentence runs from <s> to </s>.
std::string passage_arpa(const std::vector<Sentence>& sentences, const PassageModelShape& shape = {});

}  // namespace relay
