/*
 * Turns script text into an ARPA trigram model in two steps. The text is first cut into sentences
 * of plain lower-case words, and those sentences are then counted as one-, two- and three-word
 * sequences. Probabilities are built from the lowest order up, because each order blends in the
 * one below it, and the backoff weights are derived from the same sums. Word ids index the
 * per-word vectors throughout, with 0 and 1 reserved for the sentence marks.
 */
#include "relay/passage_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace relay {
namespace {

// Unicode punctuation a script writes inside or around words, as UTF-8.
constexpr std::string_view kCurlyApostrophes[] = {"\u2019", "\u2018", "\u02bc"};
constexpr std::string_view kDashes[] = {"\u2014", "\u2013", "\u2012", "\u2010", "\u2011"};
constexpr std::string_view kClosingQuotes[] = {"\u201d", "\u2019", "\u00bb", "\u203a"};

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop forever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Closing quotes and brackets may follow the stop in any mix, so both kinds are stripped until a
// full round removes nothing. For end.") the bracket and the quote go, and the full stop left at
// the end answers true.
bool ends_sentence(std::string token) {
  for (;;) {
    bool stripped = false;
    while (!token.empty() && std::string_view("\"')]}").find(token.back()) != std::string_view::npos) {
      token.pop_back();
      stripped = true;
    }
    for (auto q : kClosingQuotes)
      if (token.size() >= q.size() && token.compare(token.size() - q.size(), q.size(), q) == 0) {
        token.resize(token.size() - q.size());
        stripped = true;
      }
    if (!stripped) break;
  }
  return !token.empty() && std::string_view(".!?").find(token.back()) != std::string_view::npos;
}

// One piece between dashes: letters and inner apostrophes, lower-cased; empty when it holds
// anything the dictionary cannot spell.
std::string dictionary_word(std::string_view piece) {
  size_t b = 0, e = piece.size();
  // Punctuation at the edges is dropped, apostrophes included, but a digit or a non-ASCII byte
  // there rejects the whole piece: (hello, gives hello, while 3rd gives nothing.
  while (b < e && !is_letter(piece[b])) {
    if (static_cast<unsigned char>(piece[b]) >= 0x80 || (piece[b] >= '0' && piece[b] <= '9')) return {};
    ++b;
  }
  while (e > b && !is_letter(piece[e - 1])) {
    if (static_cast<unsigned char>(piece[e - 1]) >= 0x80 || (piece[e - 1] >= '0' && piece[e - 1] <= '9')) return {};
    --e;
  }
  std::string word;
  for (size_t i = b; i < e; ++i) {
    char c = piece[i];
    // Setting bit 0x20 lower-cases an ASCII letter, which is all that is_letter lets through.
    if (is_letter(c)) word += static_cast<char>(c | 0x20);
    else if (c == '\'') word += c;
    else return {};
  }
  return word;
}

}  // namespace

std::vector<Sentence> passage_sentences(std::string_view passage) {
  // The last element is the sentence still being filled. A new one is opened only after a
  // non-empty one, and an empty one left at the end is removed, so no returned sentence is empty
  // and a blank passage gives an empty list.
  std::vector<Sentence> sentences(1);
  size_t i = 0;
  while (i < passage.size()) {
    while (i < passage.size() && std::isspace(static_cast<unsigned char>(passage[i]))) ++i;
    size_t start = i;
    while (i < passage.size() && !std::isspace(static_cast<unsigned char>(passage[i]))) ++i;
    if (i == start) break;
    std::string token(passage.substr(start, i - start));
    for (auto a : kCurlyApostrophes) replace_all(token, a, "'");
    for (auto d : kDashes) replace_all(token, d, "-");
    // Judged on the whole token before it is split, so both halves of "well-known." land in the
    // sentence that the stop closes.
    bool last_in_sentence = ends_sentence(token);
    size_t p = 0;
    while (p <= token.size()) {
      size_t q = token.find_first_of("-/", p);
      if (q == std::string::npos) q = token.size();
      if (auto word = dictionary_word(std::string_view(token).substr(p, q - p)); !word.empty())
        sentences.back().push_back(std::move(word));
      p = q + 1;
    }
    if (last_in_sentence && !sentences.back().empty()) sentences.emplace_back();
  }
  if (sentences.back().empty()) sentences.pop_back();
  return sentences;
}

namespace {

using Bigram = std::array<int, 2>;
using Trigram = std::array<int, 3>;

struct Counts {
  std::vector<std::string> words;  // id → spelling; 0 is <s>, 1 is </s>
  std::vector<double> unigram;
  std::map<Bigram, double> bigram;
  std::map<Trigram, double> trigram;
};

// Each sentence is wrapped in its marks before counting: "a b" becomes 0 2 3 1, which gives three
// bigrams and two trigrams. Counting starts at the second position, so the unigram count of <s>
// stays 0.
Counts count(const std::vector<Sentence>& sentences) {
  Counts c;
  c.words = {"<s>", "</s>"};
  std::unordered_map<std::string, int> ids{{"<s>", 0}, {"</s>", 1}};
  c.unigram = {0, 0};
  for (const auto& s : sentences) {
    std::vector<int> seq{0};
    for (const auto& w : s) {
      auto [it, fresh] = ids.emplace(w, static_cast<int>(c.words.size()));
      if (fresh) {
        c.words.push_back(w);
        c.unigram.push_back(0);
      }
      seq.push_back(it->second);
    }
    seq.push_back(1);
    for (size_t k = 1; k < seq.size(); ++k) {
      c.unigram[seq[k]] += 1;
      c.bigram[{seq[k - 1], seq[k]}] += 1;
      if (k >= 2) c.trigram[{seq[k - 2], seq[k - 1], seq[k]}] += 1;
    }
  }
  return c;
}

void line(std::string& out, double log_prob, const std::string& words, const double* log_bow) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f\t", log_prob);
  out += buf;
  out += words;
  if (log_bow) {
    std::snprintf(buf, sizeof buf, "\t%.5f", *log_bow);
    out += buf;
  }
  out += '\n';
}

// The weight, as a log10, that scales the lower order so that it fills the probability the seen
// followers leave over. With 0.6 taken here and 0.2 by the same words in the lower order, it is
// log10(0.4 / 0.8), about -0.301. The 1e-9 floors keep rounding from producing a zero division or
// the log of a non-positive number.
double bow_of(double left_mass, double lower_mass) {
  double num = std::max(1e-9, 1.0 - left_mass), den = std::max(1e-9, 1.0 - lower_mass);
  return std::log10(num / den);
}

}  // namespace

std::string passage_arpa(const std::vector<Sentence>& sentences, const PassageModelShape& shape) {
  Counts c = count(sentences);
  const double discount = shape.discount, unigram_floor = shape.unigram_floor;
  const size_t v = c.words.size();

  // Unigrams (never <s>), smoothed so every passage word keeps some mass.
  std::vector<double> p1(v, 0);
  // For the single sentence "a b", the words a, b and </s> each count 1 + 0.5 out of 4.5, so each
  // gets one third.
  double total = 0;
  for (size_t w = 1; w < v; ++w) total += c.unigram[w] + unigram_floor;
  for (size_t w = 1; w < v; ++w) p1[w] = (c.unigram[w] + unigram_floor) / total;

  // Bigrams, interpolated with the unigrams, then stated in backoff form.
  std::vector<double> history(v, 0), followers(v, 0);
  for (const auto& [bg, n] : c.bigram) {
    history[bg[0]] += n;
    followers[bg[0]] += 1;
  }
  std::map<Bigram, double> p2;
  std::vector<double> seen2(v, 0), seen1(v, 0);
  for (const auto& [bg, n] : c.bigram) {
    // Lambda is exactly the share the discount removed from this history, so what is taken from
    // the counts returns through the unigrams. In "a b", the pair a b gets 0.5 + 0.5 * 1/3, about
    // 0.667.
    double lambda = discount * followers[bg[0]] / history[bg[0]];
    double p = (n - discount) / history[bg[0]] + lambda * p1[bg[1]];
    p2[bg] = p;
    seen2[bg[0]] += p;
    seen1[bg[0]] += p1[bg[1]];
  }
  std::vector<double> bow1(v, 0);
  for (size_t h = 0; h < v; ++h)
    if (history[h] > 0) bow1[h] = bow_of(seen2[h], seen1[h]);
  auto p2_backoff = [&](int h, int w) {
    if (auto it = p2.find({h, w}); it != p2.end()) return it->second;
    return std::pow(10.0, bow1[h]) * p1[w];
  };

  std::map<Bigram, double> history3, followers3, seen3, seen2_lower;
  for (const auto& [tg, n] : c.trigram) {
    history3[{tg[0], tg[1]}] += n;
    followers3[{tg[0], tg[1]}] += 1;
  }
  std::map<Trigram, double> p3;
  for (const auto& [tg, n] : c.trigram) {
    Bigram h{tg[0], tg[1]};
    double lambda = discount * followers3[h] / history3[h];
    double lower = p2_backoff(tg[1], tg[2]);
    // The same blend one order up, with the finished bigram probability as the lower term: <s> a b
    // gets 0.5 + 0.5 * 0.667, about 0.833.
    double p = (n - discount) / history3[h] + lambda * lower;
    p3[tg] = p;
    seen3[h] += p;
    seen2_lower[h] += lower;
  }

  std::string out = "\\data\\\n";
  out += "ngram 1=" + std::to_string(v) + "\n";
  out += "ngram 2=" + std::to_string(p2.size()) + "\n";
  out += "ngram 3=" + std::to_string(p3.size()) + "\n\n\\1-grams:\n";
  out.reserve(out.size() + 48 * (v + p2.size() + p3.size()));
  for (size_t w = 0; w < v; ++w) {
    // <s> is never predicted and its probability is 0, so -99 stands in for a log that would be
    // minus infinity. </s> gets no backoff weight, as nothing follows it.
    double lp = w == 0 ? -99.0 : std::log10(p1[w]);
    double bow = bow1[w];
    line(out, lp, c.words[w], w == 1 ? nullptr : &bow);
  }
  out += "\n\\2-grams:\n";
  for (const auto& [bg, p] : p2) {
    std::string words = c.words[bg[0]] + ' ' + c.words[bg[1]];
    // Pairs ending in </s> begin no trigram and so have no weight to state.
    if (auto it = history3.find(bg); it != history3.end()) {
      double bow = bow_of(seen3[bg], seen2_lower[bg]);
      line(out, std::log10(p), words, &bow);
    } else {
      line(out, std::log10(p), words, nullptr);
    }
  }
  out += "\n\\3-grams:\n";
  for (const auto& [tg, p] : p3) line(out, std::log10(p), c.words[tg[0]] + ' ' + c.words[tg[1]] + ' ' + c.words[tg[2]], nullptr);
  out += "\n\\end\\\n";
  return out;
}

}  // namespace relay
