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
    if (c < 'a' || c > 'z') return {};
    char next = i + 1 < word.size() ? word[i + 1] : '\0';
    if (c == 'e' && i + 1 == word.size() && i >= 2) break;  // a silent final e
    if (c == 'c') { add(soft_after(next) ? "S" : "K"); ++i; continue; }
    if (c == 'g' && next != 'g') { add(soft_after(next) && i + 1 < word.size() ? "JH" : "G"); ++i; continue; }
    if (c == 'g') { add("G"); ++i; continue; }
    if (c == 'a' && i + 1 == word.size() && i >= 2) { add("AH"); break; }  // a final a is a schwa
    if (c == 'y') { add(i == 0 ? "Y" : "IY"); ++i; continue; }
    bool matched = false;
    for (const auto& rule : kRules) {
      std::string_view letters(rule.letters);
      if (word.substr(i, letters.size()) == letters) {
        std::string_view ph(rule.phones);
        size_t s = 0;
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

}  // namespace relay
