// The script's language model: sentences cut from the passage, and the ARPA text read back as a
// backoff model whose every history spreads exactly all of its probability over the words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "relay/passage_model.h"

namespace {

// An ARPA model read back: log10 probabilities and backoff weights by space-joined words.
struct Arpa {
  std::map<std::string, double> prob, bow;
  std::vector<std::string> vocabulary;

  static Arpa parse(const std::string& text) {
    Arpa a;
    std::istringstream in(text);
    std::string line;
    int order = 0;
    while (std::getline(in, line)) {
      if (line.size() > 2 && line[0] == '\\' && std::isdigit(static_cast<unsigned char>(line[1]))) {
        order = line[1] - '0';
        continue;
      }
      if (order == 0 || line.empty() || line[0] == '\\') continue;
      std::istringstream fields(line);
      double lp = 0;
      fields >> lp;
      std::vector<std::string> words(order);
      for (auto& w : words) fields >> w;
      std::string key = words[0];
      for (int k = 1; k < order; ++k) key += ' ' + words[k];
      a.prob[key] = lp;
      if (double b = 0; fields >> b) a.bow[key] = b;
      if (order == 1 && key != "<s>") a.vocabulary.push_back(key);
    }
    return a;
  }

  // P(w | history), history oldest first, by backing off to shorter histories.
  double p(const std::vector<std::string>& history, const std::string& w) const {
    std::string key;
    for (const auto& h : history) key += h + ' ';
    if (auto it = prob.find(key + w); it != prob.end()) return std::pow(10.0, it->second);
    if (history.empty()) return 0;
    std::string context = key.substr(0, key.size() - 1);
    double backoff = bow.count(context) ? std::pow(10.0, bow.at(context)) : 1.0;
    return backoff * p(std::vector<std::string>(history.begin() + 1, history.end()), w);
  }
};

const std::string kPassage =
    "Good evening, and welcome to the show. Tonight we talk about the weather \u2014 the storm's "
    "path \u2014 and the news from the council. The council met on Monday; the council said the "
    "bridge will cost 48 million pounds. We'll see the bridge next year.";

TEST(PassageModel, SentencesAreCutAtTheirEndsInDictionarySpelling) {
  auto sentences = relay::passage_sentences(kPassage);
  ASSERT_EQ(sentences.size(), 4u);
  EXPECT_EQ(sentences[0], (relay::Sentence{"good", "evening", "and", "welcome", "to", "the", "show"}));
  // Dashes split words, a curly apostrophe is an apostrophe, digits are left out.
  EXPECT_EQ(sentences[1][6], "the");
  EXPECT_EQ(sentences[1][7], "storm's");
  EXPECT_EQ(sentences[2].back(), "pounds");
  EXPECT_EQ(std::count(sentences[2].begin(), sentences[2].end(), "48"), 0);
  EXPECT_EQ(sentences[3][0], "we'll");
}

TEST(PassageModel, EveryHistorySpreadsAllItsProbabilityOverTheWords) {
  auto sentences = relay::passage_sentences(kPassage);
  struct Shape {
    double discount, floor;
  } shapes[] = {{0.5, 0.5}, {0.2, 0.1}, {0.8, 2.0}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "discount " << shape.discount << ", floor " << shape.floor);
    Arpa a = Arpa::parse(relay::passage_arpa(sentences, {shape.discount, shape.floor}));
    std::set<std::vector<std::string>> histories{{}};
    for (const auto& w : a.vocabulary)
      if (w != "</s>") histories.insert({w});
    histories.insert({"<s>"});
    for (const auto& [key, bow] : a.bow) {
      auto space = key.find(' ');
      if (space != std::string::npos) histories.insert({key.substr(0, space), key.substr(space + 1)});
    }
    for (const auto& h : histories) {
      double sum = 0, least = 1;
      for (const auto& w : a.vocabulary) {
        double p = a.p(h, w);
        sum += p;
        least = std::min(least, p);
      }
      std::string named;
      for (const auto& w : h) named += w + ' ';
      EXPECT_NEAR(sum, 1.0, 1e-3) << "after [" << named << "]";
      EXPECT_GT(least, 0.0) << "after [" << named << "]";
    }
  }
}

TEST(PassageModel, TheScriptsNextWordIsTheLikeliestAndTheFloorKeepsOthersPossible) {
  auto sentences = relay::passage_sentences(kPassage);
  Arpa a = Arpa::parse(relay::passage_arpa(sentences));
  EXPECT_GT(a.p({"met", "on"}, "monday"), 0.5);
  EXPECT_GT(a.p({"met", "on"}, "monday"), 10 * a.p({"met", "on"}, "weather"));
  // A larger floor gives a word that never follows this history more of the mass.
  Arpa floored = Arpa::parse(relay::passage_arpa(sentences, {0.5, 4.0}));
  EXPECT_GT(floored.p({"met", "on"}, "weather"), a.p({"met", "on"}, "weather"));
}

}  // namespace
