/*
 * Turns a charset label into a converter name and a unit size, then uses that pair to convert
 * bytes to UTF-8. An empty converter name sends the text down the UTF-8 repair path; other names
 * open an iconv converter for the length of one call. Input that does not convert is replaced and
 * conversion goes on, so only a converter that cannot be opened makes to_utf8 return nullopt.
 */
#include "platform/charset.h"

#include "common/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

namespace ov::platform {

namespace {

std::string_view trim(std::string_view s) {
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Charset labels as browsers read them, mapped to what iconv knows them as.
std::optional<WebCharset> web_charset(std::string_view label_text) {
  // Matching below is exact, so " UTF-8\n" has to become "utf-8" first.
  std::string label = text::ascii_lower(trim(label_text));
  struct Entry {
    const char* label;
    // Null stands for UTF-8, which needs no converter.
    const char* iconv_name;
    // Two for the UTF-16 entries, so that a replacement skips a whole code unit and the following
    // ones stay aligned.
    std::size_t unit;
  };
  // Searched before the prefix rules, so "iso-8859-1" is answered as CP1252 and never reaches
  // them.
  static const Entry table[] = {
      {"utf-8", nullptr, 1}, {"utf8", nullptr, 1}, {"unicode-1-1-utf-8", nullptr, 1},
      {"unicode11utf8", nullptr, 1}, {"unicode20utf8", nullptr, 1}, {"x-unicode20utf8", nullptr, 1},
      {"utf-16be", "UTF-16BE", 2}, {"unicodefffe", "UTF-16BE", 2},
      {"utf-16le", "UTF-16LE", 2}, {"utf-16", "UTF-16LE", 2}, {"unicode", "UTF-16LE", 2},
      {"unicodefeff", "UTF-16LE", 2}, {"ucs-2", "UTF-16LE", 2}, {"csunicode", "UTF-16LE", 2},
      {"iso-10646-ucs-2", "UTF-16LE", 2},
      {"us-ascii", "CP1252", 1}, {"ascii", "CP1252", 1}, {"ansi_x3.4-1968", "CP1252", 1},
      {"iso-8859-1", "CP1252", 1}, {"iso8859-1", "CP1252", 1}, {"iso88591", "CP1252", 1},
      {"iso_8859-1", "CP1252", 1}, {"iso_8859-1:1987", "CP1252", 1}, {"latin1", "CP1252", 1},
      {"l1", "CP1252", 1}, {"cp819", "CP1252", 1}, {"ibm819", "CP1252", 1}, {"csisolatin1", "CP1252", 1},
      {"iso-ir-100", "CP1252", 1}, {"cp1252", "CP1252", 1}, {"windows-1252", "CP1252", 1},
      {"x-cp1252", "CP1252", 1},
      {"latin2", "ISO-8859-2", 1}, {"l2", "ISO-8859-2", 1}, {"csisolatin2", "ISO-8859-2", 1},
      {"latin9", "ISO-8859-15", 1}, {"l9", "ISO-8859-15", 1}, {"csisolatin9", "ISO-8859-15", 1},
      {"cp1250", "CP1250", 1}, {"x-cp1250", "CP1250", 1}, {"cp1251", "CP1251", 1}, {"x-cp1251", "CP1251", 1},
      {"koi8-r", "KOI8-R", 1}, {"koi8_r", "KOI8-R", 1}, {"koi8", "KOI8-R", 1}, {"koi", "KOI8-R", 1},
      {"cskoi8r", "KOI8-R", 1}, {"koi8-u", "KOI8-U", 1}, {"koi8-ru", "KOI8-U", 1},
      {"macintosh", "MACINTOSH", 1}, {"mac", "MACINTOSH", 1}, {"x-mac-roman", "MACINTOSH", 1},
      {"csmacintosh", "MACINTOSH", 1},
      {"shift_jis", "CP932", 1}, {"shift-jis", "CP932", 1}, {"sjis", "CP932", 1}, {"x-sjis", "CP932", 1},
      {"ms932", "CP932", 1}, {"ms_kanji", "CP932", 1}, {"windows-31j", "CP932", 1}, {"csshiftjis", "CP932", 1},
      {"euc-jp", "EUC-JP", 1}, {"x-euc-jp", "EUC-JP", 1}, {"cseucpkdfmtjapanese", "EUC-JP", 1},
      {"gbk", "GBK", 1}, {"x-gbk", "GBK", 1}, {"gb2312", "GBK", 1}, {"gb_2312", "GBK", 1},
      {"gb_2312-80", "GBK", 1}, {"chinese", "GBK", 1}, {"csgb2312", "GBK", 1}, {"iso-ir-58", "GBK", 1},
      {"csiso58gb231280", "GBK", 1}, {"gb18030", "GB18030", 1},
      {"big5", "BIG5-HKSCS", 1}, {"big5-hkscs", "BIG5-HKSCS", 1}, {"cn-big5", "BIG5-HKSCS", 1},
      {"csbig5", "BIG5-HKSCS", 1}, {"x-x-big5", "BIG5-HKSCS", 1},
      {"euc-kr", "CP949", 1}, {"cseuckr", "CP949", 1}, {"korean", "CP949", 1}, {"windows-949", "CP949", 1},
      {"ks_c_5601-1987", "CP949", 1}, {"ks_c_5601-1989", "CP949", 1}, {"ksc5601", "CP949", 1},
      {"ksc_5601", "CP949", 1}, {"iso-ir-149", "CP949", 1}, {"csksc56011987", "CP949", 1},
  };
  for (const Entry& e : table) {
    // A std::string cannot be built from a null pointer, so null becomes the empty name that
    // to_utf8 tests for.
    if (label == e.label) return WebCharset{e.iconv_name ? e.iconv_name : "", e.unit};
  }
  // iso-8859-N and windows-125N in their usual spellings
  for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-", "iso8859"}) {
    std::string p = prefix;
    // True only when the label starts with the prefix. "iso8859-2" matches "iso8859-" and leaves
    // "2", giving "ISO-8859-2"; an unlisted remainder falls through to the next prefix.
    if (label.rfind(p, 0) == 0) {
      std::string num = label.substr(p.size());
      static const std::set<std::string> parts = {"2", "3", "4", "5", "6", "7", "8", "10", "13", "14", "15", "16"};
      if (parts.count(num)) return WebCharset{"ISO-8859-" + num, 1};
    }
  }
  // "windows-125" is 11 characters long, so index 11 is the last digit: "windows-1251" becomes
  // "CP1251".
  if (label.size() == 12 && label.rfind("windows-125", 0) == 0 && label[11] >= '0' && label[11] <= '8') {
    return WebCharset{"CP125" + label.substr(11), 1};
  }
  return std::nullopt;
}

std::optional<std::string> to_utf8(std::string_view s, const WebCharset& charset) {
  if (charset.system_name.empty()) return text::utf8_lossy(s);
  const std::size_t unit = charset.unit;
  iconv_t cd = iconv_open("UTF-8", charset.system_name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buf(4096);
  // iconv's signature wants a non-const pointer, but it only reads the input.
  char* in = const_cast<char*>(s.data());
  std::size_t in_left = s.size();
  while (in_left > 0) {
    char* o = buf.data();
    std::size_t o_left = buf.size();
    // Advances `in` and `out` positions and lowers both counts, so the next pass resumes where
    // this one stopped.
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    // Appended before the result is looked at, because a failing call may already have converted
    // part of the input.
    out.append(buf.data(), buf.size() - o_left);
    if (r != static_cast<std::size_t>(-1)) break;
    // The 4096-byte buffer is full; it has just been emptied into `out`, so the rest of the input
    // can follow.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated at the end): replace one unit and go on
    out.append(text::kReplacementCharacter);
    // A lone last byte of UTF-16 leaves in_left at 1 with a unit of 2; the minimum keeps the count
    // from wrapping below zero.
    std::size_t skip = std::min(unit, in_left);
    in += skip;
    in_left -= skip;
    // Returns the converter to its initial state, so the bad unit does not affect how the
    // following bytes are read.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buf.data();
  std::size_t o_left = buf.size();
  // A null input makes iconv write out what it still holds back at the end of the text.
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf.data(), buf.size() - o_left);
  iconv_close(cd);
  return out;
}

}  // namespace ov::platform
