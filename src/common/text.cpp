/*
 * Folds ASCII case and reads UTF-8. The UTF-8 readers except utf8_prefix go through sequence_at,
 * so the strict check, the lossy copy and the character count split a string at the same bytes.
 * The functions answering a view point into the caller's text, which must outlive it, and nothing
 * here keeps state between calls.
 */
#include "common/text.h"

namespace ov::text {

namespace {

char lower_of(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_of(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How many continuation bytes follow a lead byte, and the range the first of them must be in
// (Unicode's table of well-formed sequences); false for a byte that cannot lead.
bool lead_byte(unsigned char b, int& need, unsigned char& lo, unsigned char& hi) {
  lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong two-byte forms, so leading starts at C2.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    // E0 then a byte below A0 would be an overlong form of a value under U+0800; ED then one above
    // 9F would be a surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    // The same narrowing keeps F0 from encoding values below U+10000 and F4 from passing U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

// The number of bytes at s[i] that belong to one sequence, well-formed or not (at least one);
// `ok` tells which.
std::size_t sequence_at(std::string_view s, std::size_t i, bool& ok, char32_t& cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  ok = true;
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  int need = 0;
  unsigned char lo, hi;
  if (!lead_byte(b, need, lo, hi)) {
    ok = false;
    return 1;
  }
  // The lead byte gives the top bits and each later byte six more: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  cp = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      ok = false;
      return j - i;
    }
    unsigned char c = static_cast<unsigned char>(s[j]);
    if (c < lo || c > hi) {
      ok = false;
      return j - i;  // the offending byte starts the next sequence
    }
    cp = (cp << 6) | (c & 0x3F);
    // The narrowed range holds for the first continuation byte only.
    lo = 0x80, hi = 0xBF;
  }
  return j - i;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_of(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_of(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_of(a[i]) != lower_of(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  if (i >= s.size()) return 0;
  bool ok;
  std::size_t n = sequence_at(s, i, ok, cp);
  return ok ? n : 0;
}

bool is_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    bool ok;
    std::size_t n = sequence_at(s, i, ok, cp);
    if (ok)
      out.append(s.substr(i, n));
    else
      out.append(kReplacementCharacter);
    i += n;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte left out; while it is a continuation byte the cut would split a
  // character. With C3 A9 and max 1, end falls to 0.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string_view utf8_first_characters(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  char32_t cp;
  for (std::size_t n = 0; i < s.size() && n < count; ++n) {
    bool ok;
    i += sequence_at(s, i, ok, cp);
  }
  return s.substr(0, i);
}

}  // namespace ov::text
