/*
 * Guesses phones from spelling, and rewrites phones for a non-rhotic speaker. The guess walks the
 * word from left to right: c, g, y and certain final letters are settled by their neighbours, and
 * the other letters go to an ordered table. The rewrite splits its input into phones and decides
 * each one by looking at those around it in the input, never at the output built so far. The two
 * share no state, and both answer with an empty string when they have nothing to offer.
 */
#include "relay/grapheme_phones.h"

#include <vector>

namespace relay {
namespace {

struct Rule {
  const char* letters;
  const char* phones;
};

// Longest spellings first; the first rule that matches at a position wins.
constexpr Rule kRules[] = {
    {"tch", "CH"}, {"sch", "SH"}, {"igh", "AY"},  {"ch", "CH"},  {"sh", "SH"},   {"th", "TH"},  {"ph", "F"},
    {"ck", "K"},   {"ng", "NG"},  {"qu", "K W"},  {"wh", "W"},   {"kn", "N"},    {"ee", "IY"},  {"ea", "IY"},
    {"oo", "UW"},  {"ou", "AW"},  {"ow", "OW"},   {"ai", "EY"},  {"ay", "EY"},   {"oa", "OW"},  {"oi", "OY"},
    {"oy", "OY"},  {"au", "AO"},  {"aw", "AO"},   {"ie", "IY"},  {"ei", "EY"},   {"ey", "IY"},  {"ue", "UW"},
    {"er", "ER"},  {"ir", "ER"},  {"ur", "ER"},   {"ar", "AA R"}, {"or", "AO R"}, {"a", "AE"},  {"b", "B"},
    {"d", "D"},    {"e", "EH"},   {"f", "F"},     {"h", "HH"},   {"i", "IH"},    {"j", "JH"},   {"k", "K"},
    {"l", "L"},    {"m", "M"},    {"n", "N"},     {"o", "AA"},   {"p", "P"},     {"q", "K"},    {"r", "R"},
    {"s", "S"},    {"t", "T"},    {"u", "AH"},    {"v", "V"},    {"w", "W"},     {"x", "K S"},  {"z", "Z"},
};

// False for the '\0' that stands for the end of the word, so a final c is hard.
bool soft_after(char c) { return c == 'e' || c == 'i' || c == 'y'; }

}  // namespace

std::string guess_phones(std::string_view word) {
  std::vector<std::string> phones;
  auto add = [&](const std::string& p) {
    if (phones.empty() || phones.back() != p) phones.push_back(p);  // doubled letters are one sound
  };
  size_t i = 0;
  while (i < word.size()) {
    char c = word[i];
    // One character outside a to z gives up the whole word, dropping the phones found so far.
    if (c < 'a' || c > 'z') return {};
    char next = i + 1 < word.size() ? word[i + 1] : '\0';
    // The i >= 2 test spares two-letter words: "make" gives M AE K, but "be" keeps its vowel as B
    // EH.
    if (c == 'e' && i + 1 == word.size() && i >= 2) break;  // a silent final e
    if (c == 'c') { add(soft_after(next) ? "S" : "K"); ++i; continue; }
    if (c == 'g' && next != 'g') { add(soft_after(next) && i + 1 < word.size() ? "JH" : "G"); ++i; continue; }
    if (c == 'g') { add("G"); ++i; continue; }
    if (c == 'a' && i + 1 == word.size() && i >= 2) { add("AH"); break; }  // a final a is a schwa
    if (c == 'y') { add(i == 0 ? "Y" : "IY"); ++i; continue; }
    bool matched = false;
    for (const auto& rule : kRules) {
      std::string_view letters(rule.letters);
      // substr stops at the end of the word, so a spelling longer than what is left simply fails
      // to match.
      if (word.substr(i, letters.size()) == letters) {
        std::string_view ph(rule.phones);
        size_t s = 0;
        // Phones are added one by one so that repeats merge across rules too: in "carry", "ar"
        // gives AA R, the next r adds nothing, and the result is K AA R IY.
        while (s < ph.size()) {
          size_t e = ph.find(' ', s);
          if (e == std::string_view::npos) e = ph.size();
          add(std::string(ph.substr(s, e - s)));
          s = e + 1;
        }
        i += letters.size();
        matched = true;
        break;
      }
    }
    if (!matched) ++i;
  }
  std::string out;
  for (const auto& p : phones) out += (out.empty() ? "" : " ") + p;
  return out;
}

namespace {

// Matches bare codes only; a code with a stress digit, or the empty string, is no vowel.
bool is_vowel(const std::string& p) {
  static constexpr std::string_view kVowels[] = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  for (auto v : kVowels)
    if (p == v) return true;
  return false;
}

}  // namespace

std::string non_rhotic_phones(std::string_view phones) {
  std::vector<std::string> in;
  for (size_t i = 0; i < phones.size();) {
    while (i < phones.size() && phones[i] == ' ') ++i;
    size_t start = i;
    while (i < phones.size() && phones[i] != ' ') ++i;
    if (i > start) in.emplace_back(phones.substr(start, i - start));
  }
  // Past the end this gives an empty string, so looking ahead needs no bounds checks and the end
  // counts as "no vowel follows".
  auto at = [&](size_t k) { return k < in.size() ? in[k] : std::string(); };
  std::vector<std::string> out;
  for (size_t k = 0; k < in.size(); ++k) {
    const std::string& p = in[k];
    bool vowel_next = is_vowel(at(k + 1));
    if (p == "ER") {
      out.push_back("AH");
      // Before a vowel the R is still heard: ER IH becomes AH R IH.
      if (vowel_next) out.push_back("R");
    } else if (p == "R" && k > 0 && is_vowel(in[k - 1]) && !vowel_next) {
      // "year", "tour", "fire" keep a centring glide where the R was.
      const std::string& v = in[k - 1];
      if (v == "IH" || v == "UH" || v == "AY" || v == "AW") out.push_back("AH");
    } else if (p == "AE" && (at(k + 1) == "F" || at(k + 1) == "TH" ||
                             (at(k + 1) == "S" && at(k + 2) != "IY" && at(k + 2) != "AH" && at(k + 2) != "IH") ||
                             (at(k + 1) == "N" && (at(k + 2) == "T" || at(k + 2) == "S" || at(k + 2) == "CH")))) {
      // S counts only without IY, AH or IH after it: P AE S becomes P AA S, while K L AE S IH K
      // stays.
      out.push_back("AA");
    } else {
      out.push_back(p);
    }
  }
  std::string joined;
  for (const auto& p : out) joined += (joined.empty() ? "" : " ") + p;
  // Compared as text, so "unchanged" relies on single spaces between the input's phones.
  return joined == std::string(phones) ? std::string() : joined;
}

}  // namespace relay
